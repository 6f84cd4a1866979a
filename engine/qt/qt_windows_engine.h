#pragma once

// The Qt Quick engine inside a Windows host: the application object set up
// for the program's folder (renderer, fonts, plugins), and views whose
// QQuickWindow is a real child window of the host's window.

#include <windows.h>

#include <memory>
#include <string>

#include "engine/windows_view.h"

class QGuiApplication;

namespace sorvane {

// One per process, on its first thread, for as long as views exist.
class QtWindowsRuntime {
 public:
  // Creates the application. When Qt cannot start (no platform plugin, say),
  // `failure` is called with Qt's own words and the process then ends with
  // exit code 1; it never returns into Qt.
  using FailureHandler = void (*)(const std::wstring& message);
  explicit QtWindowsRuntime(FailureHandler failure);
  ~QtWindowsRuntime();
  QtWindowsRuntime(const QtWindowsRuntime&) = delete;
  QtWindowsRuntime& operator=(const QtWindowsRuntime&) = delete;

  // Views as children of a host's window, and Qt's event loop as the
  // thread's message loop (it dispatches every Win32 message too).
  WindowsEngine engine();

 private:
  std::unique_ptr<QGuiApplication> application_;
};

std::unique_ptr<EngineView> createQtEngineView(HWND parent, int width, int height, const EngineProject& project,
                                               const EntryPointLookup& lookup);

}  // namespace sorvane
