#pragma once

// What a Windows host needs of a UI engine: a child window that shows the
// app module's view, the messenger of its channels, next-frame, redraw,
// font reload, and a look at the top-level window's messages. The headless
// engine and the Qt engine both offer it; the host is written against this
// header only and is handed the engine the program was built with.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/binary_messenger.h"
#include "engine/entry_point.h"

namespace sorvane {

class Win32Loop;

// Where the engine's files are, relative to the executable's folder, and what
// it runs. The app module is linked into the program, so no engine reads the
// three files; they name the places an installation keeps them.
struct EngineProject {
  std::wstring assetsPath;
  std::wstring icuDataPath;
  std::wstring appLibraryPath;
  std::string entryPoint = "main";
  std::vector<std::string> entryPointArguments;
};

// One engine running one entry point in one child window. Loop thread only.
class EngineView {
 public:
  EngineView() = default;
  EngineView(const EngineView&) = delete;
  EngineView& operator=(const EngineView&) = delete;
  virtual ~EngineView() = default;

  // The host's side of the module's channels.
  virtual BinaryMessenger& messenger() = 0;
  // The entry point has run and left a module running.
  virtual bool isModuleRunning() const = 0;
  // The child window the view draws in; the host keeps it sized to its
  // client area.
  virtual HWND nativeWindow() const = 0;
  // Runs `callback` once, after the next frame with the module's content.
  virtual void setNextFrameCallback(std::function<void()> callback) = 0;
  // Draws a new frame soon, whatever changed.
  virtual void forceRedraw() = 0;
  virtual void reloadSystemFonts() = 0;
  // Sees the top-level window's messages before the host does; a value
  // means the engine handled the message.
  virtual std::optional<LRESULT> handleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                          LPARAM lparam) = 0;
  // Whether frames are drawn only while the window is on screen (a real
  // toolkit), so that a host waiting for the first frame must show the
  // window first, cloaked. The headless engine draws off screen.
  virtual bool drawsOnlyWhenShown() const = 0;
};

// A view of `width` × `height` physical pixels, a child of `parent`, running
// the project's entry point found by `lookup`; none without an engine (no
// loop on this thread, no such entry point, no window).
using EngineViewFactory = std::function<std::unique_ptr<EngineView>(
    HWND parent, int width, int height, const EngineProject& project, const EntryPointLookup& lookup)>;

// The engine a program was built with: how it makes views and how it runs
// the thread's message loop until WM_QUIT (returning the exit code).
struct WindowsEngine {
  EngineViewFactory createView;
  std::function<int(Win32Loop& loop)> runLoop;
};

}  // namespace sorvane
