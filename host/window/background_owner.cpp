/*
 * Decides what the main window's messages do while the program can live on in the tray. The tray
 * icon is offered each message first, then the wake-up message is compared, and WM_CLOSE goes
 * through decideClose; an empty result leaves the message to the window. requestQuit sets
 * quitting_ before posting WM_CLOSE, so that close passes through instead of hiding.
 */
#include "host/window/background_owner.h"

#include <utility>

#include "host/main/process_entry.h"
#include "host/window/bring_to_front.h"

namespace sorvane {

CloseDecision decideClose(bool runInBackground, bool quitting, bool trayExists, bool balloonShown) {
  if (!runInBackground || quitting || !trayExists) return {};
  return {true, !balloonShown};
}

BackgroundOwner::BackgroundOwner(HWND mainWindow, Actions actions)
    : mainWindow_(mainWindow), actions_(std::move(actions)), tray_(std::make_unique<TrayIcon>(mainWindow)) {}

BackgroundOwner::~BackgroundOwner() = default;

// Being noexcept, it ends the program if one of the actions throws.
std::optional<LRESULT> BackgroundOwner::handleWindowMessage(UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (tray_) {
    TrayMessageResult tray = tray_->handleMessage(message, wparam, lparam);
    if (tray.handled) {
      if (tray.action == TrayAction::open) bringToFront(mainWindow_);
      if (tray.action == TrayAction::settings && actions_.openSettings) actions_.openSettings();
      if (tray.action == TrayAction::quit) requestQuit();
      return 0;
    }
  }
  if (message == showMainWindowMessage()) {
    bringToFront(mainWindow_);
    return 0;
  }
  if (message != WM_CLOSE) return std::nullopt;
  CloseDecision decision = decideClose(runInBackground_, quitting_, tray_ != nullptr, balloonShown_);
  if (!decision.hide) return std::nullopt;
  ::ShowWindow(mainWindow_, SW_HIDE);
  if (decision.showBalloon) {
    // Set whatever showBalloon returns, so a later close does not try again.
    balloonShown_ = true;
    tray_->showBalloon(kStillRunningTitle, kStillRunningText);
  }
  return 0;
}

void BackgroundOwner::requestQuit() {
  quitting_ = true;
  if (actions_.quitting) actions_.quitting();
  ::PostMessageW(mainWindow_, WM_CLOSE, 0, 0);
}

bool BackgroundOwner::showBalloon(std::wstring_view title, std::wstring_view text) {
  return tray_ && tray_->showBalloon(title, text);
}

}  // namespace sorvane
