#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "host/window/tray_icon.h"

namespace sorvane {

inline constexpr wchar_t kStillRunningTitle[] = L"Sorvane is still running";
inline constexpr wchar_t kStillRunningText[] =
    L"The Sorvane button and shortcut keep working. Open or quit Sorvane from its icon here.";

// What closing the main window comes to.
struct CloseDecision {
  bool hide = false;         // hide to the tray instead of closing
  bool showBalloon = false;  // the first hide of the process tells the user
  friend bool operator==(const CloseDecision&, const CloseDecision&) = default;
};
CloseDecision decideClose(bool runInBackground, bool quitting, bool trayExists, bool balloonShown);

// The main window's life in the background: the tray icon with its menu,
// the wake-up message of a second start, and what closing the window means.
// Main thread only.
class BackgroundOwner {
 public:
  struct Actions {
    // The tray's "Settings".
    std::function<void()> openSettings;
    // A quit was asked, just before the window is told to close.
    std::function<void()> quitting;
  };

  // Adds the tray icon at once.
  BackgroundOwner(HWND mainWindow, Actions actions);
  // Removes the tray icon.
  ~BackgroundOwner();
  BackgroundOwner(const BackgroundOwner&) = delete;
  BackgroundOwner& operator=(const BackgroundOwner&) = delete;

  // The result when the message was handled here: the tray's notifications,
  // the wake-up message and WM_CLOSE while it only hides the window.
  std::optional<LRESULT> handleWindowMessage(UINT message, WPARAM wparam, LPARAM lparam) noexcept;

  // Closing hides the window while it is on.
  void setRunInBackground(bool runInBackground) { runInBackground_ = runInBackground; }
  bool runInBackground() const { return runInBackground_; }
  // The tray's "Quit Sorvane" and the app's quit request: the window then
  // really closes.
  void requestQuit();
  // A balloon from the tray icon; false when there is no icon to show it.
  bool showBalloon(std::wstring_view title, std::wstring_view text);
  bool balloonShown() const { return balloonShown_; }
  TrayIcon* trayIcon() { return tray_.get(); }

 private:
  HWND mainWindow_;
  Actions actions_;
  std::unique_ptr<TrayIcon> tray_;
  bool runInBackground_ = true;
  bool quitting_ = false;
  bool balloonShown_ = false;
};

}  // namespace sorvane
