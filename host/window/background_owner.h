#pragma once

#include <windows.h>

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

// The tray icon and the background mode live in the desktop integration,
// which sees the main window's messages first; the old name stays for the
// code written against it.
class DesktopIntegration;
using BackgroundOwner = DesktopIntegration;

}  // namespace sorvane

#include "host/desktop/desktop_integration.h"
