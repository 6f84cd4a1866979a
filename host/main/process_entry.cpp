/*
 * Turns the raw command line into what process start needs: the popup host's window number, the
 * background flag and the UTF-8 arguments for the app module. It also supplies the wake-up message
 * number and a console for diagnostics. The functions do not call one another, so no order is
 * needed between them.
 */
#include "host/main/process_entry.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <limits>

#include "base/win32_handles.h"

namespace sorvane {

namespace {
constexpr int kMaxArgumentUnits = 32'767;
}  // namespace

std::uint64_t popupHostWindowSwitch(std::wstring_view commandLine) {
  std::size_t at = commandLine.find(kPopupHostSwitch);
  if (at == std::wstring_view::npos) return 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t number = 0;
  for (std::size_t i = at + std::wstring_view(kPopupHostSwitch).size(); i < commandLine.size(); ++i) {
    wchar_t c = commandLine[i];
    if (c < L'0' || c > L'9') break;
    auto digit = static_cast<std::uint64_t>(c - L'0');
    // The test runs before the multiplication, so the number cannot wrap: it sticks at kMax. With
    // 1844674407370955161 read so far, a next digit 5 gives exactly kMax and a 6 is capped to it.
    number = number > (kMax - digit) / 10 ? kMax : number * 10 + digit;
  }
  return number;
}

bool hasBackgroundSwitch(std::wstring_view commandLine) {
  return commandLine.find(kBackgroundSwitch) != std::wstring_view::npos;
}

std::vector<std::string> appArguments(const wchar_t* commandLine) {
  int count = 0;
  // One block holds the pointers and the texts, so `split` must live until the last argument is
  // converted.
  win::UniqueLocalMemory split(::CommandLineToArgvW(commandLine, &count));
  if (!split) return {};
  auto** arguments = static_cast<wchar_t**>(split.get());
  std::vector<std::string> converted;
  for (int i = 1; i < count; ++i) {
    int units = static_cast<int>(std::min<std::size_t>(::wcslen(arguments[i]), kMaxArgumentUnits));
    std::string utf8;
    if (units > 0) {
      int bytes =
          ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, arguments[i], units, nullptr, 0, nullptr, nullptr);
      if (bytes > 0) {
        utf8.resize(static_cast<std::size_t>(bytes));
        if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, arguments[i], units, utf8.data(), bytes, nullptr,
                                  nullptr) != bytes) {
          utf8.clear();
        }
      }
    }
    // A failed conversion still adds an entry, so later arguments keep their positions.
    converted.push_back(std::move(utf8));
  }
  return converted;
}

UINT showMainWindowMessage() {
  // A function-local static is initialised exactly once, even when several
  // threads get here first at the same time.
  static const UINT message = ::RegisterWindowMessageW(L"Sorvane.ShowMainWindow");
  return message;
}

void attachDiagnosticsConsole() {
  // A new console is made only when attaching to the parent's fails and a debugger is present.
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent() && ::AllocConsole()) {
    FILE* unused = nullptr;
    if (::_wfreopen_s(&unused, L"CONOUT$", L"w", stdout) != 0) ::_dup2(::_fileno(stdout), 1);
    if (::_wfreopen_s(&unused, L"CONOUT$", L"w", stderr) != 0) ::_dup2(::_fileno(stdout), 2);
  }
  std::ios::sync_with_stdio();
}

}  // namespace sorvane
