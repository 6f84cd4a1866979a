// sorvane.exe: the main process, or a popup host process when started with
// "--popup-host=" and the handle of the main process's link window.

#include <windows.h>
// Needs the types windows.h declares.
#include <objbase.h>

#include <exception>
#include <memory>

#include "base/task.h"
#include "base/win32_handles.h"
#include "base/win32_loop.h"
#include "engine/entry_point.h"
#include "engine/headless/headless_engine.h"
#include "host/main/process_entry.h"
#include "host/popup/popup_process.h"
#include "host/window/host_window.h"

namespace sorvane {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitNoWindow = 1;

// COM on this thread as a single-threaded apartment, for as long as it lives.
class ComApartment {
 public:
  ComApartment() : initialized_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (initialized_) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialized_;
};

EngineProject engineProject(std::vector<std::string> arguments) {
  EngineProject project;
  project.assetsPath = L"data\\assets";
  project.icuDataPath = L"data\\icudtl.dat";
  project.appLibraryPath = L"data\\app.so";
  project.entryPoint = "main";
  project.entryPointArguments = std::move(arguments);
  return project;
}

int runMainProcess(const wchar_t* commandLine) {
  bool background = hasBackgroundSwitch(commandLine);

  win::UniqueKernelHandle instanceMutex(::CreateMutexW(nullptr, TRUE, kMainInstanceMutex));
  DWORD mutexError = ::GetLastError();
  if (instanceMutex && mutexError == ERROR_ALREADY_EXISTS) {
    // Another main process runs in this session: wake it, unless this start
    // is the sign-in's background start, and leave.
    if (!background) {
      ::AllowSetForegroundWindow(ASFW_ANY);
      ::PostMessageW(HWND_BROADCAST, showMainWindowMessage(), 0, 0);
    }
    return kExitOk;
  }
  // Without a mutex the process runs unprotected; nothing to report.

  Win32Loop loop;
  auto window =
      std::make_unique<HostWindow>(engineProject(appArguments(::GetCommandLineW())), findEntryPoint, background);
  if (!window->create(L"Sorvane", {10, 10}, {1200, 780})) {
    window.reset();
    return kExitNoWindow;
  }
  window->setQuitOnClose(true);
  loop.run();
  instanceMutex.reset();
  window.reset();
  return kExitOk;
}

int run(const wchar_t* commandLine) {
  attachDiagnosticsConsole();
  ComApartment com;
  if (std::uint64_t linkWindow = popupHostWindowSwitch(commandLine)) return runPopupProcess(linkWindow, findEntryPoint);
  return runMainProcess(commandLine);
}

}  // namespace
}  // namespace sorvane

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  try {
    return sorvane::run(commandLine ? commandLine : L"");
  } catch (...) {
    // Only the loop's own set-up throws (no window for it): the same as a
    // main window that cannot be created.
    sorvane::reportUnhandledTaskFailure(std::current_exception());
    return 1;
  }
}
