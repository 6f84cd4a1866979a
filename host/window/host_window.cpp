#include "host/window/host_window.h"

#include <utility>

#include "host/channels/credentials_channel.h"
#include "host/channels/protect_channel.h"
#include "host/desktop/desktop_integration.h"
#include "host/window/background_owner.h"

namespace sorvane {

HostWindow::HostWindow(EngineProject project, EntryPointLookup lookup, bool startHidden)
    : project_(std::move(project)), lookup_(std::move(lookup)), startHidden_(startHidden) {}

HostWindow::~HostWindow() { onDestroy(); }

bool HostWindow::onCreate() {
  if (!Win32Window::onCreate()) return false;

  RECT frame = clientArea();
  viewController_ =
      std::make_unique<HeadlessViewController>(frame.right - frame.left, frame.bottom - frame.top, project_, lookup_);
  HeadlessEngine* engine = viewController_->engine();
  HeadlessView* view = viewController_->view();
  if (!engine || !view) return false;

  credentials_ = std::make_unique<CredentialsChannel>(engine->messenger());
  protect_ = std::make_unique<ProtectChannel>(engine->messenger());
  background_ = std::make_unique<BackgroundOwner>(handle(), BackgroundOwner::Actions{[this] {
                                                                                       if (desktop_)
                                                                                         desktop_->openSettings();
                                                                                     },
                                                                                     [this] {
                                                                                       if (desktop_)
                                                                                         desktop_->hidePopupForQuit();
                                                                                     }});
  desktop_ = std::make_unique<DesktopIntegration>(handle(), engine->messenger(), *background_);
  setChildContent(view->nativeWindow());

  if (startHidden_) return true;
  // Shown only once there is something to show.
  engine->setNextFrameCallback([this] { show(); });
  view->forceRedraw();
  return true;
}

void HostWindow::onDestroy() {
  // The desktop integration goes first (shortcut released), then the tray
  // icon; the view controller, which owns the messenger the channels are
  // registered on, goes last.
  desktop_.reset();
  background_.reset();
  credentials_.reset();
  protect_.reset();
  viewController_.reset();
}

LRESULT HostWindow::messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (background_) {
    if (std::optional<LRESULT> result = background_->handleWindowMessage(message, wparam, lparam)) return *result;
  }
  if (desktop_) {
    if (std::optional<LRESULT> result = desktop_->handleWindowMessage(message, wparam, lparam)) return *result;
  }
  HeadlessEngine* engine = viewController_ ? viewController_->engine() : nullptr;
  if (engine) {
    if (std::optional<LRESULT> result = engine->handleTopLevelWindowProc(window, message, wparam, lparam)) {
      return *result;
    }
    if (message == WM_FONTCHANGE) engine->reloadSystemFonts();
  }
  return Win32Window::messageHandler(window, message, wparam, lparam);
}

}  // namespace sorvane
