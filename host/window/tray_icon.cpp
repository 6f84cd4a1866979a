/*
 * Keeps one icon in the notification area for an owner window and turns the shell's callbacks into
 * open, settings or quit. The owner passes its messages to handleMessage, which returns the chosen
 * action for the caller to carry out. The icon is added on construction and again when the taskbar
 * is recreated; added_ holds the latest outcome and decides whether a balloon or the final removal
 * is attempted.
 */
#include "host/window/tray_icon.h"

#include <shellapi.h>

#include <algorithm>

#include "host/window/win32_window.h"

namespace sorvane {

namespace {

// Ids start at 1 because TrackPopupMenuEx returns 0 when the menu is dismissed.
enum MenuCommand : UINT { kOpenCommand = 1, kSettingsCommand = 2, kQuitCommand = 3 };

win::UniqueIcon loadAppIcon(int widthMetric, int heightMetric) {
  return win::UniqueIcon(static_cast<HICON>(
      ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON,
                   ::GetSystemMetrics(widthMetric), ::GetSystemMetrics(heightMetric), LR_DEFAULTCOLOR)));
}

template <std::size_t N>
void copyCut(wchar_t (&target)[N], std::wstring_view text, std::size_t maxUnits) {
  // One element is kept for the terminator: with N = 64 and maxUnits = 63, a 70-unit title keeps
  // 63 units and target[63] ends it.
  std::size_t units = std::min({text.size(), maxUnits, N - 1});
  std::copy_n(text.data(), units, target);
  target[units] = L'\0';
}

// The shell finds an icon by window and id together, so adding, changing and deleting must all
// start from this pair.
NOTIFYICONDATAW iconIdentity(HWND owner) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner;
  data.uID = kTrayIconId;
  return data;
}

}  // namespace

TrayIcon::TrayIcon(HWND owner)
    : owner_(owner),
      smallIcon_(loadAppIcon(SM_CXSMICON, SM_CYSMICON)),
      largeIcon_(loadAppIcon(SM_CXICON, SM_CYICON)),
      taskbarCreatedMessage_(::RegisterWindowMessageW(L"TaskbarCreated")) {
  add();
}

TrayIcon::~TrayIcon() {
  if (!added_) return;
  NOTIFYICONDATAW data = iconIdentity(owner_);
  ::Shell_NotifyIconW(NIM_DELETE, &data);
}

bool TrayIcon::add() {
  NOTIFYICONDATAW data = iconIdentity(owner_);
  // Under version 4 the shell shows szTip only if NIF_SHOWTIP is set.
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kTrayCallbackMessage;
  // The stock icon is shared and must not be destroyed, so smallIcon_ never holds it.
  data.hIcon = smallIcon_ ? smallIcon_.get() : ::LoadIconW(nullptr, IDI_APPLICATION);
  copyCut(data.szTip, L"Sorvane", std::size(data.szTip) - 1);
  added_ = ::Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  if (added_) {
    // Version 4 puts the event in the low word of lParam and the anchor point
    // in wParam, and reports a left click as NIN_SELECT.
    data.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &data);
  }
  return added_;
}

TrayMessageResult TrayIcon::handleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // Registration returns 0 on failure, which equals WM_NULL; without the check, the WM_NULL posted
  // by runMenu would then add the icon again.
  if (taskbarCreatedMessage_ != 0 && message == taskbarCreatedMessage_) {
    add();  // Explorer restarted and forgot every icon
    return {true, std::nullopt};
  }
  if (message != kTrayCallbackMessage) return {};
  switch (LOWORD(lparam)) {
    case WM_CONTEXTMENU:
      return {true, runMenu(wparam)};
    case WM_LBUTTONDBLCLK:
    case NIN_SELECT:
    case NIN_KEYSELECT:
    case NIN_BALLOONUSERCLICK:
      return {true, TrayAction::open};
    default:
      // Other events, such as mouse moves, are consumed without an action.
      return {true, std::nullopt};
  }
}

std::optional<TrayAction> TrayIcon::runMenu(WPARAM wparam) {
  win::UniqueMenu menu(::CreatePopupMenu());
  if (!menu) return std::nullopt;
  ::AppendMenuW(menu.get(), MF_STRING, kOpenCommand, L"Open Sorvane");
  ::AppendMenuW(menu.get(), MF_STRING, kSettingsCommand, L"Settings");
  ::AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(menu.get(), MF_STRING, kQuitCommand, L"Quit Sorvane");
  ::SetMenuDefaultItem(menu.get(), kOpenCommand, FALSE);

  // Without the foreground the menu would not close when the user clicks
  // elsewhere.
  ::SetForegroundWindow(owner_);
  // Signed, since monitors left of or above the primary one have negative coordinates: 0xFF38 is
  // -200, not 65336.
  int x = static_cast<short>(LOWORD(wparam));
  int y = static_cast<short>(HIWORD(wparam));
  // TPM_RETURNCMD makes the call return the chosen id, so the choice does not reach the owner as
  // WM_COMMAND.
  UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON |
               (::GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
  UINT command = static_cast<UINT>(::TrackPopupMenuEx(menu.get(), flags, x, y, owner_, nullptr));
  // Lets the menu's window close properly (a known quirk of tray menus).
  ::PostMessageW(owner_, WM_NULL, 0, 0);

  switch (command) {
    case kOpenCommand:
      return TrayAction::open;
    case kSettingsCommand:
      return TrayAction::settings;
    case kQuitCommand:
      return TrayAction::quit;
    default:
      return std::nullopt;
  }
}

bool TrayIcon::showBalloon(std::wstring_view title, std::wstring_view text) {
  if (!added_) return false;
  NOTIFYICONDATAW data = iconIdentity(owner_);
  data.uFlags = NIF_INFO;
  copyCut(data.szInfoTitle, title, 63);
  copyCut(data.szInfo, text, 255);
  if (largeIcon_) {
    data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON | NIIF_RESPECT_QUIET_TIME;
    data.hBalloonIcon = largeIcon_.get();
  } else {
    data.dwInfoFlags = NIIF_RESPECT_QUIET_TIME;
  }
  return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

}  // namespace sorvane
