#pragma once

// "tolvik/popup": between the popup card in the popup host process and that
// process's host.

namespace sorvane::popup_channel {

inline constexpr char kName[] = "tolvik/popup";

// The card's calls.
inline constexpr char kReady[] = "ready";
inline constexpr char kShow[] = "show";
inline constexpr char kResize[] = "resize";
inline constexpr char kAccept[] = "accept";
inline constexpr char kHistory[] = "history";
inline constexpr char kDismiss[] = "dismiss";
inline constexpr char kOpenSettings[] = "openSettings";
inline constexpr char kOpenInTolvik[] = "openInTolvik";

// The host's calls.
inline constexpr char kOpen[] = "open";
inline constexpr char kClosed[] = "closed";

// Argument keys.
inline constexpr char kHeight[] = "height";
inline constexpr char kDark[] = "dark";
inline constexpr char kText[] = "text";
inline constexpr char kEntry[] = "entry";

// The capture request "open" carries.
inline constexpr char kStatus[] = "status";
inline constexpr char kSelection[] = "selection";
inline constexpr char kAppName[] = "appName";
inline constexpr char kVia[] = "via";
inline constexpr char kSelectedAll[] = "selectedAll";
inline constexpr char kViaShortcut[] = "shortcut";
inline constexpr char kViaButton[] = "button";

// "accept" answers with the replace's result map (desktop_channel::kOk,
// kError and its errors).

}  // namespace sorvane::popup_channel
