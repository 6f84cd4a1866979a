#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

#include "base/win32_handles.h"

namespace sorvane {

enum class TrayAction { open, settings, quit };

// The icon's notifications reach its owner window as this message.
inline constexpr UINT kTrayCallbackMessage = WM_APP + 0x40;
inline constexpr UINT kTrayIconId = 1;

struct TrayMessageResult {
  bool handled = false;
  std::optional<TrayAction> action;
};

// The program's icon in the notification area, with its menu and balloon.
// Main thread only.
class TrayIcon {
 public:
  // Adds the icon at once; see added().
  explicit TrayIcon(HWND owner);
  // Removes the icon from the notification area.
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Adds the icon to the notification area; the result is also added().
  bool add();
  // The last add() succeeded: false while there is no taskbar yet.
  bool added() const { return added_; }

  // The owner's messages, all of them: handles the icon's notifications and
  // Explorer's announcement of a new taskbar. A right click runs the menu
  // before this returns.
  TrayMessageResult handleMessage(UINT message, WPARAM wparam, LPARAM lparam);

  // Shows a balloon from the icon; false when the icon is not in the
  // notification area or the shell refused it.
  bool showBalloon(std::wstring_view title, std::wstring_view text);

 private:
  std::optional<TrayAction> runMenu(WPARAM wparam);

  HWND owner_;
  win::UniqueIcon smallIcon_;
  win::UniqueIcon largeIcon_;
  bool added_ = false;
  UINT taskbarCreatedMessage_ = 0;
};

}  // namespace sorvane
