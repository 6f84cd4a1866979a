#include "host/window/background_owner.h"

#include "host/main/process_entry.h"
#include "host/window/bring_to_front.h"

namespace sorvane {

CloseDecision decideClose(bool runInBackground, bool quitting, bool trayExists, bool balloonShown) {
  if (!runInBackground || quitting || !trayExists) return {};
  return {true, !balloonShown};
}

BackgroundOwner::BackgroundOwner(HWND mainWindow, BinaryMessenger& messenger)
    : mainWindow_(mainWindow),
      desktopChannel_("tolvik/desktop", messenger),
      tray_(std::make_unique<TrayIcon>(mainWindow)) {}

BackgroundOwner::~BackgroundOwner() { tray_.reset(); }

void BackgroundOwner::requestQuit() {
  quitting_ = true;
  ::PostMessageW(mainWindow_, WM_CLOSE, 0, 0);
}

void BackgroundOwner::openSettings() {
  // Sent without waiting: the host never reads the app's reply.
  desktopChannel_.invokeMethod("openSettings", EncodableValue());
  bringToFront(mainWindow_);
}

std::optional<LRESULT> BackgroundOwner::handleWindowMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (tray_) {
    TrayMessageResult tray = tray_->handleMessage(message, wparam, lparam);
    if (tray.handled) {
      if (tray.action == TrayAction::open) bringToFront(mainWindow_);
      if (tray.action == TrayAction::settings) openSettings();
      if (tray.action == TrayAction::quit) requestQuit();
      return 0;
    }
  }

  if (message == showMainWindowMessage()) {
    bringToFront(mainWindow_);
    return 0;
  }

  if (message == WM_CLOSE) {
    CloseDecision decision = decideClose(runInBackground_, quitting_, tray_ != nullptr, balloonShown_);
    if (!decision.hide) return std::nullopt;
    ::ShowWindow(mainWindow_, SW_HIDE);
    if (decision.showBalloon) {
      balloonShown_ = true;
      tray_->showBalloon(kStillRunningTitle, kStillRunningText);
    }
    return 0;
  }
  return std::nullopt;
}

}  // namespace sorvane
