#include "host/window/host_window.h"

#include <dwmapi.h>

#include <utility>

#include "host/channels/credentials_channel.h"
#include "host/channels/protect_channel.h"
#include "host/desktop/desktop_integration.h"
#include "host/window/background_owner.h"

namespace sorvane {

namespace {

// DWMWA_CLOAK: a cloaked window is shown and composed, so it draws, but the
// user does not see it. Wine 8 accepts the attribute and ignores it, so
// there the window shows at once and its view fills in with the first frame.
// https://learn.microsoft.com/windows/win32/api/dwmapi/ne-dwmapi-dwmwindowattribute
constexpr DWORD kDwmCloak = 13;

void setCloaked(HWND window, bool cloaked) {
  BOOL value = cloaked ? TRUE : FALSE;
  ::DwmSetWindowAttribute(window, kDwmCloak, &value, sizeof value);
}

}  // namespace

HostWindow::HostWindow(EngineProject project, EntryPointLookup lookup, bool startHidden, EngineViewFactory createView)
    : project_(std::move(project)),
      lookup_(std::move(lookup)),
      startHidden_(startHidden),
      createView_(std::move(createView)) {}

HostWindow::~HostWindow() { onDestroy(); }

bool HostWindow::onCreate() {
  if (!Win32Window::onCreate()) return false;

  RECT frame = clientArea();
  if (createView_) viewController_ = createView_(handle(), frame.right - frame.left, frame.bottom - frame.top, project_, lookup_);
  EngineView* view = viewController_.get();
  if (!view) return false;

  credentials_ = std::make_unique<CredentialsChannel>(view->messenger());
  protect_ = std::make_unique<ProtectChannel>(view->messenger());
  background_ = std::make_unique<BackgroundOwner>(handle(), BackgroundOwner::Actions{[this] {
                                                                                       if (desktop_)
                                                                                         desktop_->openSettings();
                                                                                     },
                                                                                     [this] {
                                                                                       if (desktop_)
                                                                                         desktop_->hidePopupForQuit();
                                                                                     }});
  desktop_ = std::make_unique<DesktopIntegration>(handle(), view->messenger(), *background_);
  setChildContent(view->nativeWindow());

  if (startHidden_) return true;
  // Shown only once there is something to show. An engine that draws only
  // on screen gets the window shown cloaked until then.
  const bool cloaked = view->drawsOnlyWhenShown();
  if (cloaked) {
    setCloaked(handle(), true);
    ::ShowWindow(handle(), SW_SHOWNOACTIVATE);
  }
  view->setNextFrameCallback([this, cloaked] {
    if (cloaked) setCloaked(handle(), false);
    show();
  });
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
  if (EngineView* engine = viewController_.get()) {
    if (std::optional<LRESULT> result = engine->handleTopLevelWindowProc(window, message, wparam, lparam)) {
      return *result;
    }
    if (message == WM_FONTCHANGE) engine->reloadSystemFonts();
  }
  return Win32Window::messageHandler(window, message, wparam, lparam);
}

}  // namespace sorvane
