#pragma once

#include <windows.h>

#include <memory>
#include <optional>

#include "base/binary_messenger.h"
#include "base/method_channel.h"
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

// The tray icon and the background mode of the main window: closing hides it
// while background mode is on, and the tray opens, shows the settings or
// quits. Sees the main window's messages before anything else does. The
// desktop integration takes this over whole. Main thread only.
class BackgroundOwner {
 public:
  // `messenger` is the host's side of the engine's channels.
  BackgroundOwner(HWND mainWindow, BinaryMessenger& messenger);
  // Removes the tray icon.
  ~BackgroundOwner();
  BackgroundOwner(const BackgroundOwner&) = delete;
  BackgroundOwner& operator=(const BackgroundOwner&) = delete;

  // The result when the message was handled here; none lets the window's
  // other handlers see it.
  std::optional<LRESULT> handleWindowMessage(UINT message, WPARAM wparam, LPARAM lparam);

  // Set by the app; true until it says otherwise.
  void setRunInBackground(bool runInBackground) { runInBackground_ = runInBackground; }
  bool runInBackground() const { return runInBackground_; }
  // The tray's "Quit Sorvane" and the app's quit request: the window then
  // really closes.
  void requestQuit();
  // The app gets "openSettings", then the window comes forward.
  void openSettings();

  bool balloonShown() const { return balloonShown_; }
  TrayIcon* trayIcon() { return tray_.get(); }

 private:
  HWND mainWindow_;
  MethodChannel desktopChannel_;
  std::unique_ptr<TrayIcon> tray_;
  bool runInBackground_ = true;
  bool quitting_ = false;
  bool balloonShown_ = false;
};

}  // namespace sorvane
