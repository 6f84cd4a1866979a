#pragma once

// The UI engine's Windows embedding without screens: it runs an entry point
// of the app module on the host's loop, carries the messenger of the named
// channels, and shows in a child window one line saying what runs. Used by
// the Windows build wherever no real UI toolkit is available, and by the
// end-to-end tests.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/binary_messenger.h"
#include "base/event_loop.h"
#include "base/win32_handles.h"
#include "engine/entry_point.h"
#include "engine/key_surface.h"
#include "engine/module_runner.h"
#include "engine/windows_view.h"

namespace sorvane {

// The effective DPI of `monitor`; 96 when Windows cannot tell.
UINT dpiForMonitor(HMONITOR monitor);

class HeadlessView;

// Loop thread only.
class HeadlessEngine {
 public:
  HeadlessEngine(EventLoop& loop, const EngineProject& project, EntryPoint entry);
  ~HeadlessEngine();
  HeadlessEngine(const HeadlessEngine&) = delete;
  HeadlessEngine& operator=(const HeadlessEngine&) = delete;

  // The host's side of the module's channels.
  BinaryMessenger& messenger() { return runner_.hostMessenger(); }
  const std::string& entryPoint() const { return entryPoint_; }
  // The entry point has run and left a module running.
  bool isModuleRunning() const { return runner_.isRunning(); }

  // Runs `callback` once, after the next frame has been drawn (even while the
  // window is hidden: frames are drawn off screen and then presented).
  void setNextFrameCallback(std::function<void()> callback);
  // Picks up added or removed system fonts and draws a new frame.
  void reloadSystemFonts();
  // Sees the top-level window's messages before the host does. This engine
  // only watches them for the lifecycle and never handles one.
  std::optional<LRESULT> handleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  friend class HeadlessView;
  // Passes the view's keys to the module, which has no screens to take them.
  class Surface final : public KeyInputSurface {
   public:
    EventStream<ViewKeyPress>& keyPresses() override { return keys_; }

   private:
    EventStream<ViewKeyPress> keys_;
  };

  void attach(HeadlessView* view) { view_ = view; }
  void frameDrawn();
  void keyPressed(UINT virtualKey, bool control);

  // Declared before the runner, which hands it to the module and ends the
  // module first.
  Surface surface_;
  ModuleRunner runner_;
  std::string entryPoint_;
  std::vector<std::function<void()>> nextFrame_;
  HeadlessView* view_ = nullptr;
};

// The child window the engine draws into. Loop thread only.
class HeadlessView {
 public:
  // Creates the window at `width` × `height` physical pixels as a child of
  // the message-only parent, until the host moves it into its own window.
  HeadlessView(HeadlessEngine& engine, EventLoop& loop, int width, int height);
  ~HeadlessView();
  HeadlessView(const HeadlessView&) = delete;
  HeadlessView& operator=(const HeadlessView&) = delete;

  // None when the window could not be created.
  HWND nativeWindow() const { return window_.get(); }
  // Draws a new frame soon, whatever changed.
  void forceRedraw() { scheduleFrame(); }

 private:
  friend class HeadlessEngine;
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void scheduleFrame();
  void drawFrame();
  void present(HDC target) const;
  void rebuildFont();

  HeadlessEngine& engine_;
  EventLoop& loop_;
  win::UniqueWindow window_;
  win::UniqueFont font_;
  win::UniqueBitmap frame_;
  SIZE frameSize_{0, 0};
  bool framePending_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Owns the engine and its view; the host keeps one per window.
class HeadlessViewController {
 public:
  // Without a loop on this thread or an entry point of the project's name
  // there is no engine; without a window there is no view.
  HeadlessViewController(int width, int height, const EngineProject& project, const EntryPointLookup& lookup);
  // The view goes first, so no frame is drawn for an engine being torn down.
  ~HeadlessViewController();
  HeadlessViewController(const HeadlessViewController&) = delete;
  HeadlessViewController& operator=(const HeadlessViewController&) = delete;

  HeadlessEngine* engine() { return engine_.get(); }
  HeadlessView* view() { return view_.get(); }

 private:
  std::unique_ptr<HeadlessEngine> engine_;
  std::unique_ptr<HeadlessView> view_;
};

// The headless engine behind the host's engine interface: views made by
// HeadlessViewController, the message loop of Win32Loop::run().
std::unique_ptr<EngineView> createHeadlessEngineView(HWND parent, int width, int height, const EngineProject& project,
                                                     const EntryPointLookup& lookup);
WindowsEngine headlessWindowsEngine();

}  // namespace sorvane
