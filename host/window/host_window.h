#pragma once

#include <windows.h>

#include <memory>

#include "engine/entry_point.h"
#include "engine/headless/headless_engine.h"
#include "engine/windows_view.h"
#include "host/window/win32_window.h"

namespace sorvane {

class BackgroundOwner;
class CredentialsChannel;
class DesktopIntegration;
class ProtectChannel;

// The main window: its client area is the engine's view running the app
// module, and it owns the channel handlers the module talks to. Main thread
// only.
class HostWindow : public Win32Window {
 public:
  // `project` names the entry point and carries its arguments; `lookup`
  // finds the entry point in the app module. With `startHidden` the window
  // stays hidden after creation while the module runs in it. `createView`
  // makes the engine's view (the headless engine's unless told otherwise).
  HostWindow(EngineProject project, EntryPointLookup lookup, bool startHidden,
             EngineViewFactory createView = &createHeadlessEngineView);
  ~HostWindow() override;

  EngineView* viewController() { return viewController_.get(); }
  DesktopIntegration* desktopIntegration() { return desktop_.get(); }
  BackgroundOwner* backgroundOwner() { return background_.get(); }

 protected:
  LRESULT messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
  bool onCreate() override;
  void onDestroy() override;

 private:
  EngineProject project_;
  EntryPointLookup lookup_;
  bool startHidden_;
  EngineViewFactory createView_;
  std::unique_ptr<EngineView> viewController_;
  std::unique_ptr<CredentialsChannel> credentials_;
  std::unique_ptr<ProtectChannel> protect_;
  // The tray and what closing the window means.
  std::unique_ptr<BackgroundOwner> background_;
  std::unique_ptr<DesktopIntegration> desktop_;
};

}  // namespace sorvane
