/*
 * Finds the program behind a window or process and builds the list of running applications. A
 * window leads to a process id, the id to an image path, and the path to a file name and a display
 * name; a step that fails gives an empty or neutral value that callers test for. The list combines
 * these steps with the window filters and keeps one entry per lower-cased file name. The only
 * shared state is the popup host's process id, held in an atomic.
 */
#include "host/desktop/app_identity.h"

#include <dwmapi.h>
#include <shellscalingapi.h>
#include <winver.h>

#include <atomic>
#include <cwctype>
#include <map>
#include <vector>

#include "base/utf.h"
#include "base/win32_handles.h"

namespace sorvane {

namespace {

// The process that frames UWP applications; their windows are its children.
constexpr wchar_t kFrameHost[] = L"applicationframehost.exe";
constexpr wchar_t kExplorer[] = L"explorer.exe";
// Room for the path and its terminator; a longer path makes the query fail, and processImagePath()
// then returns an empty string.
constexpr DWORD kImagePathUnits = 520;
// DWMWA_CLOAKED.
constexpr DWORD kDwmCloaked = 14;

std::atomic<DWORD> gPopupHostProcessId{0};

DWORD windowProcessId(HWND window) {
  DWORD processId = 0;
  ::GetWindowThreadProcessId(window, &processId);
  return processId;
}

// Reading the elevation needs every step to succeed; a failure reads as not
// elevated.
bool isProcessElevated(HANDLE process) {
  win::UniqueKernelHandle token;
  if (!::OpenProcessToken(process, TOKEN_QUERY, token.put())) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) return false;
  return elevation.TokenIsElevated != 0;
}

std::string utf8(const std::wstring& text) { return narrow(text); }

}  // namespace

std::wstring lowerCased(std::wstring_view text) {
  std::wstring lower(text);
  for (wchar_t& unit : lower) unit = static_cast<wchar_t>(std::towlower(unit));
  return lower;
}

bool isSameProgram(const AppIdentity& a, const AppIdentity& b) {
  return lowerCased(a.executable) == lowerCased(b.executable);
}

std::wstring_view fileNameOf(std::wstring_view path) {
  std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

DWORD processOfWindow(HWND window) {
  DWORD processId = windowProcessId(window);
  // The temporary path lives until the end of this condition, so the view into it stays valid
  // while lowerCased() copies it. A path that can't be read is empty, matches nothing and leaves
  // the window's own process as the answer.
  if (lowerCased(fileNameOf(processImagePath(processId))) != kFrameHost) return processId;

  struct Search {
    DWORD frameHost;
    DWORD found = 0;
  } search{processId};
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<Search*>(context);
        DWORD id = windowProcessId(child);
        // Returning TRUE goes on to the next child. Children of the frame host itself are skipped;
        // the first one owned by another process belongs to the framed application and ends the
        // search.
        if (id == 0 || id == s->frameHost) return TRUE;
        s->found = id;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found != 0 ? search.found : processId;
}

std::wstring processImagePath(DWORD processId) {
  win::UniqueKernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return {};
  std::wstring path(kImagePathUnits, L'\0');
  // On input the buffer's capacity, on success the path's length without the terminator, to which
  // the string is then cut.
  DWORD size = kImagePathUnits;
  if (!::QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return {};
  path.resize(size);
  return path;
}

std::wstring fileDescription(const std::wstring& path) {
  DWORD handle = 0;
  DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0) return {};
  std::vector<std::uint8_t> resource(size, 0);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, resource.data())) return {};

  struct Translation {
    WORD language;
    WORD codePage;
  };
  void* translations = nullptr;
  UINT translationBytes = 0;
  if (!::VerQueryValueW(resource.data(), L"\\VarFileInfo\\Translation", &translations, &translationBytes) ||
      translationBytes < sizeof(Translation)) {
    return {};
  }
  const auto* first = static_cast<const Translation*>(translations);
  // The first language and code page pair names the string table: 0x0409 and 0x04b0 give
  // "\StringFileInfo\040904b0\FileDescription", 40 units plus the terminator, so 64 are enough.
  wchar_t query[64];
  ::swprintf(query, std::size(query), L"\\StringFileInfo\\%04x%04x\\FileDescription", first->language, first->codePage);

  void* text = nullptr;
  UINT units = 0;
  if (!::VerQueryValueW(resource.data(), query, &text, &units) || !text) return {};
  // The text found lies inside the resource buffer, so it is copied before that buffer goes away.
  std::wstring description(static_cast<const wchar_t*>(text));
  while (!description.empty() && std::iswspace(description.back())) description.pop_back();
  return description;
}

AppIdentity appIdentity(const std::wstring& path) {
  AppIdentity identity;
  identity.executable = std::wstring(fileNameOf(path));
  identity.name = fileDescription(path);
  if (identity.name.empty()) {
    // Only the last extension is dropped: "my.tool.exe" becomes "my.tool".
    std::size_t dot = identity.executable.rfind(L'.');
    identity.name = dot == std::wstring::npos ? identity.executable : identity.executable.substr(0, dot);
  }
  return identity;
}

DWORD popupHostProcessId() { return gPopupHostProcessId.load(); }

DWORD publishPopupHostProcessId(DWORD processId) { return gPopupHostProcessId.exchange(processId); }

bool isOwnProcess(DWORD processId) {
  // Zero also stands for "no popup host", so without this check an unknown process would count as
  // our own.
  if (processId == 0) return false;
  return processId == ::GetCurrentProcessId() || processId == gPopupHostProcessId.load();
}

bool isMoreElevated(DWORD processId) {
  win::UniqueKernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return false;
  if (!isProcessElevated(process.get())) return false;
  return !isProcessElevated(::GetCurrentProcess());
}

bool isCloaked(HWND window) {
  DWORD cloaked = 0;
  return SUCCEEDED(::DwmGetWindowAttribute(window, kDwmCloaked, &cloaked, sizeof cloaked)) && cloaked != 0;
}

double monitorScale(const RECT& rectangle) {
  HMONITOR monitor = ::MonitorFromRect(&rectangle, MONITOR_DEFAULTTONEAREST);
  UINT x = 0, y = 0;
  if (!monitor || FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y))) return 1.0;
  // At 144 DPI the scale is 1.5.
  return x / 96.0;
}

EncodableList listRunningApps() {
  std::vector<HWND> windows;
  ::EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        // Windows are only collected here and examined afterwards. One closed in between fails the
        // visibility test below and is skipped.
        reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));

  // std::wstring compares UTF-16 units as unsigned numbers, a prefix first.
  std::map<std::wstring, AppIdentity> programs;
  for (HWND window : windows) {
    if (!::IsWindowVisible(window) || ::GetWindow(window, GW_OWNER) != nullptr) continue;
    if (::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) continue;
    if (::GetWindowTextLengthW(window) < 1 || isCloaked(window)) continue;
    DWORD processId = processOfWindow(window);
    if (isOwnProcess(processId)) continue;
    std::wstring path = processImagePath(processId);
    if (path.empty()) continue;
    AppIdentity identity = appIdentity(path);
    std::wstring key = lowerCased(identity.executable);
    // The frame host turns up here when processOfWindow() found no application inside it. Explorer
    // is left out even when it shows a folder window.
    if (key == kFrameHost || key == kExplorer) continue;
    // The first window met decides the entry: if "Code.exe" is already in, a later "code.exe" has
    // the same key and changes nothing.
    programs.try_emplace(std::move(key), std::move(identity));
  }

  EncodableList apps;
  for (const auto& [key, identity] : programs) {
    apps.emplace_back(EncodableMap{{EncodableValue("name"), EncodableValue(utf8(identity.name))},
                                   {EncodableValue("executable"), EncodableValue(utf8(identity.executable))}});
  }
  return apps;
}

}  // namespace sorvane
