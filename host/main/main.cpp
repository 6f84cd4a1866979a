// sorvane.exe: the main process, or a popup host process when started with
// "--popup-host=" and the handle of the main process's link window.

#include <windows.h>
// Needs the types windows.h declares.
#include <objbase.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "base/task.h"
#include "base/win32_handles.h"
#include "base/win32_loop.h"
#include "engine/entry_point.h"
#include "engine/windows_view.h"
#include "host/main/process_entry.h"
#include "host/main/program_engine.h"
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

// With SORVANE_FIRST_FRAME_MARKER set, prints one line when the main window's
// first frame is on screen, counted from the creation of the process (for
// start-up measurements).
void reportFirstFrame(HostWindow& window) {
  wchar_t marker[8] = {};
  if (::GetEnvironmentVariableW(L"SORVANE_FIRST_FRAME_MARKER", marker, 8) == 0 || !window.viewController()) return;
  window.viewController()->setNextFrameCallback([] {
    FILETIME created{}, exited{}, kernel{}, user{}, now{};
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    ::GetSystemTimeAsFileTime(&now);
    auto ticks = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    // FILETIME counts 100 ns.
    std::printf("sorvane: first frame after %llu ms\n", (ticks(now) - ticks(created)) / 10'000);
    std::fflush(stdout);
  });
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

  std::unique_ptr<ProgramEngine> engine = startProgramEngine(true);
  WindowsEngine windows = engine->engine();
  Win32Loop loop;
  auto window = std::make_unique<HostWindow>(engineProject(appArguments(::GetCommandLineW())), engine->entryPoints(),
                                             background, windows.createView);
  if (!window->create(L"Sorvane", {10, 10}, {1200, 780})) {
    window.reset();
    return kExitNoWindow;
  }
  reportFirstFrame(*window);
  window->setQuitOnClose(true);
  windows.runLoop(loop);
  instanceMutex.reset();
  window.reset();
  return kExitOk;
}

int runPopupRole(std::uint64_t linkWindow) {
  std::unique_ptr<ProgramEngine> engine = startProgramEngine(false);
  PopupProcessOptions options;
  options.engine = engine->engine();
  return runPopupProcess(linkWindow, engine->entryPoints(), options);
}

int run(const wchar_t* commandLine) {
  attachDiagnosticsConsole();
  ComApartment com;
  if (std::uint64_t linkWindow = popupHostWindowSwitch(commandLine)) return runPopupRole(linkWindow);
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
