#pragma once

// "tolvik/desktop": what the app and the host both must spell the same way.
// The host answers the app's methods; the host's own calls go to the app
// without waiting for a reply.

namespace sorvane::desktop_channel {

inline constexpr char kName[] = "tolvik/desktop";

// The app's calls.
inline constexpr char kSetShortcut[] = "setShortcut";
inline constexpr char kSetAllowedApps[] = "setAllowedApps";
inline constexpr char kSetFieldButton[] = "setFieldButton";
inline constexpr char kSetBackground[] = "setBackground";
inline constexpr char kNotify[] = "notify";
inline constexpr char kSetTitleBar[] = "setTitleBar";
inline constexpr char kQuit[] = "quit";
inline constexpr char kListRunningApps[] = "listRunningApps";
inline constexpr char kReplaceSelection[] = "replaceSelection";

// The host's calls.
inline constexpr char kOnShortcut[] = "onShortcut";
inline constexpr char kAddHistory[] = "addHistory";
inline constexpr char kOpenSettings[] = "openSettings";

// Argument keys.
inline constexpr char kEnabled[] = "enabled";
inline constexpr char kModifiers[] = "modifiers";
inline constexpr char kKey[] = "key";
inline constexpr char kEverywhere[] = "everywhere";
inline constexpr char kApps[] = "apps";
inline constexpr char kColor[] = "color";
inline constexpr char kIcon[] = "icon";
inline constexpr char kAnimation[] = "animation";
inline constexpr char kRunInBackground[] = "runInBackground";
inline constexpr char kStartWithWindows[] = "startWithWindows";
inline constexpr char kTitle[] = "title";
inline constexpr char kText[] = "text";
inline constexpr char kBackground[] = "background";
inline constexpr char kDark[] = "dark";
inline constexpr char kWindowId[] = "windowId";
inline constexpr char kStatus[] = "status";
inline constexpr char kAppName[] = "name";
inline constexpr char kExecutable[] = "executable";
inline constexpr char kEntry[] = "entry";

// The result map most methods answer with, and its errors.
inline constexpr char kOk[] = "ok";
inline constexpr char kError[] = "error";
inline constexpr char kBadArgs[] = "bad_args";
// "setShortcut": another program holds the combination, or Windows refused.
inline constexpr char kInUse[] = "inUse";
inline constexpr char kFailed[] = "failed";
// A replace: another capture or replace runs (or the popup has no target),
// the window is gone, the clipboard did not take the text, the window did
// not come or stay in front.
inline constexpr char kBusy[] = "busy";
inline constexpr char kGone[] = "gone";
inline constexpr char kClipboard[] = "clipboard";
inline constexpr char kFocus[] = "focus";

}  // namespace sorvane::desktop_channel
