/*
 * Opens a page by running the system folder's rundll32 with the URI as its last argument, then
 * waits for that process on a background worker. A failed path lookup, start or wait gives false,
 * as does a nonzero exit code.
 */
#include <windows.h>

#include <memory>
#include <string>

#include "app/services/browser.h"
#include "app/services/command_line_quoting.h"
#include "base/utf.h"
#include "base/win32_handles.h"

namespace sorvane::platform {

namespace {

// The full path, so that no rundll32.exe from the current or the program's
// folder is picked up instead.
std::wstring systemRundll() {
  wchar_t folder[MAX_PATH] = {};
  UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  // When the buffer is too small the call returns the size it needs, so a length of MAX_PATH or
  // more means the folder was not filled in.
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(folder, length) + L"\\rundll32.exe";
}

}  // namespace

Task<bool> runBrowserOpener(Uri uri) {
  std::wstring program = systemRundll();
  if (program.empty()) co_return false;
  std::wstring commandLine = widen(quoteCommandLineArgument(narrow(program))) + L" url.dll,FileProtocolHandler " +
                             widen(quoteCommandLineArgument(uri.toString()));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // CreateProcessW may write to the command line, so it gets a mutable string.
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
    co_return false;
  }
  // The worker's lambda shares this handle, which keeps it open until the wait is over.
  auto process = std::make_shared<win::UniqueKernelHandle>(started.hProcess);
  win::UniqueKernelHandle thread(started.hThread);
  thread.reset();

  // Named outside the co_await: GCC 12 mishandles capturing lambdas there.
  auto wait = [process] {
    if (::WaitForSingleObject(process->get(), INFINITE) != WAIT_OBJECT_0) return false;
    DWORD exitCode = 1;
    return ::GetExitCodeProcess(process->get(), &exitCode) && exitCode == 0;
  };
  bool succeeded = co_await inBackground(std::move(wait));
  co_return succeeded;
}

}  // namespace sorvane::platform
