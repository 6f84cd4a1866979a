/*
 * Answers the app's desktop method calls, routes window messages to the capture-and-replace
 * engine, and carries the engine's outcomes to the app or the popup. handleCall picks the
 * operation by method name; handleWindowMessage feeds hotkey presses, timer ticks and field
 * reports to the engine, which calls back through the owner methods at the end. Two flags share
 * the hotkey's state: active_ says the app wants it, registered_ that Windows holds it now, and
 * updateHotkeyRegistration brings the second into line with the foreground app. The popup and the
 * tracker go before the engine shuts down, so their uses check for null.
 */
#include "host/desktop/desktop_integration.h"

#include <dwmapi.h>

#include <utility>

#include "base/channels/desktop_channel_contract.h"
#include "base/secure_buffer.h"
#include "base/sensitive_call.h"
#include "host/desktop/text_conversion.h"
#include "host/field_button/tracking_field_button.h"
#include "host/main/startup_entry.h"
#include "host/window/bring_to_front.h"
#include "host/window/win32_window.h"

namespace sorvane {

namespace {

// MOD_NOREPEAT: holding the keys down sends one WM_HOTKEY, not a stream of them.
constexpr UINT kModNoRepeat = 0x4000;

// The foreground hook's callback has no context: it reaches the one
// instance through this. Main thread only.
DesktopIntegration* foregroundTarget = nullptr;

// Null both for a missing key and for arguments that are no map, so the readers below treat them
// alike.
const EncodableValue* argument(const EncodableValue& arguments, std::string_view key) {
  return arguments.asMap() ? arguments.find(key) : nullptr;
}

bool isTrue(const EncodableValue& arguments, std::string_view key) {
  const EncodableValue* value = argument(arguments, key);
  return value && value->asBool() == true;
}

// Not the opposite of isTrue: a missing key makes both false. Callers write !isFalse for a setting
// that is on by default and isTrue for one that is off by default.
bool isFalse(const EncodableValue& arguments, std::string_view key) {
  const EncodableValue* value = argument(arguments, key);
  return value && value->asBool() == false;
}

std::optional<std::int64_t> integerAt(const EncodableValue& arguments, std::string_view key) {
  const EncodableValue* value = argument(arguments, key);
  return value ? value->asInt64() : std::nullopt;
}

const std::string* stringAt(const EncodableValue& arguments, std::string_view key) {
  const EncodableValue* value = argument(arguments, key);
  return value ? value->asString() : nullptr;
}

// Drops the alpha byte and swaps the order: 0xFF336699 gives red 0x33, green 0x66 and blue 0x99,
// which COLORREF stores as 0x00996633.
COLORREF colorRefFromArgb(std::int64_t argb) {
  auto value = static_cast<std::uint32_t>(argb);
  return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

}  // namespace

DesktopIntegration::DesktopIntegration(HWND mainWindow, BinaryMessenger& messenger, BackgroundOwner& background,
                                       Parts parts)
    : mainWindow_(mainWindow),
      messenger_(messenger),
      channel_(kDesktopChannelName, messenger),
      background_(background) {
  // Calls may carry a suggestion to paste: the received bytes and the
  // decoded arguments are wiped once the call has been handled.
  setDeferredSensitiveHandler(
      messenger_, kDesktopChannelName,
      [this](MethodCall& call, std::unique_ptr<MethodResultSink> result) { handleCall(call, std::move(result)); });
  popup_ = parts.popup ? parts.popup(*this) : std::make_unique<PopupHostLink>(*this);
  fields_ = std::make_unique<Win32FieldAccess>(parts.fieldButton ? parts.fieldButton(mainWindow_)
                                                                 : std::make_unique<TrackingFieldButton>(mainWindow_));
  input_ = std::make_unique<Win32DesktopInput>(mainWindow_);
  // The cast is made here because Owner is a private base, which std::make_unique could not
  // convert to. engine_ is declared after input_ and fields_, so it is destroyed before the
  // objects it refers to.
  engine_ = std::make_unique<CaptureReplaceEngine>(*input_, *fields_, static_cast<CaptureReplaceEngine::Owner&>(*this));
}

DesktopIntegration::~DesktopIntegration() {
  // No new call may arrive while the parts go. The tracker and the popup end ahead of the engine's
  // shutdown, but input_ has to stay, since the engine still reaches the clipboard and the timer
  // through it.
  messenger_.setMessageHandler(kDesktopChannelName, nullptr);
  fields_->endTracker();
  popup_.reset();
  foregroundHook_.reset();
  if (foregroundTarget == this) foregroundTarget = nullptr;
  if (registered_) ::UnregisterHotKey(mainWindow_, static_cast<int>(kShortcutId));
  registered_ = false;
  // Stops the timer, puts a saved clipboard back, answers a waiting replace
  // "busy".
  engine_->shutdown();
}

// ------------------------------------------------------------ window

std::optional<LRESULT> DesktopIntegration::handleWindowMessage(UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  switch (message) {
    case WM_HOTKEY:
      if (wparam != kShortcutId) return std::nullopt;
      engine_->onShortcutPressed();
      return 0;
    case WM_TIMER:
      if (wparam != kShortcutId) return std::nullopt;
      input_->onTimer();
      return 0;
    case kFieldReportMessage: {
      FieldButton* tracker = fields_->tracker();
      std::unique_ptr<FieldReport> report = tracker ? tracker->claimReport(lparam) : nullptr;
      // Not one the tracker posted: never read through a foreign pointer.
      if (!report) return std::nullopt;
      FieldRead read = Win32FieldAccess::toFieldRead(*report);
      engine_->onFieldRead(read);
      return 0;
    }
    case kFieldButtonShownMessage:
      if (popup_) popup_->ensureRunning();
      return 0;
    default:
      return std::nullopt;
  }
}

void DesktopIntegration::hidePopupForQuit() {
  if (popup_) popup_->hide(false);
}

// ------------------------------------------------------------ delegate

void DesktopIntegration::openSettings() {
  // Sent without waiting: the host never reads the app's reply.
  channel_.invokeMethod(desktop_channel::kOpenSettings, EncodableValue());
  bringToFront(mainWindow_);
}

void DesktopIntegration::accept(std::string text, std::unique_ptr<MethodResultSink> reply) {
  engine_->accept(std::move(text), std::move(reply));
}

void DesktopIntegration::openInTolvik(std::string text) {
  const PopupTarget& target = engine_->popupTarget();
  // reportShortcut wipes the copy it puts in the arguments; this method's own copy is wiped right
  // after.
  reportShortcut("captured", &target.app, target.window, &text);
  wipe(text);
  bringToFront(mainWindow_);
}

void DesktopIntegration::addHistory(EncodableValue entry) {
  channel_.invokeMethod(desktop_channel::kAddHistory,
                        EncodableValue(EncodableMap{{EncodableValue(desktop_channel::kEntry), std::move(entry)}}));
}

void DesktopIntegration::reportShortcut(const char* status, const DesktopApp* app, WindowId window, std::string* text) {
  EncodableMap map{{EncodableValue(desktop_channel::kStatus), EncodableValue(status)}};
  // Fields without a value are left out of the map, not sent empty: the name goes only with an
  // executable, and neither window 0 nor an empty text is sent.
  if (app && !app->executable.empty()) {
    map.emplace(EncodableValue(desktop_channel::kAppName), EncodableValue(app->name));
    map.emplace(EncodableValue(desktop_channel::kExecutable), EncodableValue(app->executable));
  }
  if (window)
    map.emplace(EncodableValue(desktop_channel::kWindowId), EncodableValue(static_cast<std::int64_t>(window)));
  if (text && !text->empty()) {
    // The text is assigned directly into its slot, so no temporary string is left holding a copy
    // that wipeValue cannot reach.
    EncodableValue& slot = map[EncodableValue(desktop_channel::kText)];
    slot = EncodableValue(std::string());
    slot.getIf<std::string>()->assign(*text);
  }
  EncodableValue arguments(std::move(map));
  channel_.invokeMethod(desktop_channel::kOnShortcut, arguments);
  wipeValue(arguments);
}

// ------------------------------------------------------------ channel

void DesktopIntegration::handleCall(const MethodCall& call, std::unique_ptr<MethodResultSink> result) {
  // The setters borrow the result and answer before they return; replaceSelection takes it over,
  // because the engine may answer later.
  const std::string& method = call.method;
  const EncodableValue& arguments = call.arguments;
  if (method == desktop_channel::kSetShortcut) {
    setShortcut(arguments, *result);
  } else if (method == desktop_channel::kSetAllowedApps) {
    setAllowedApps(arguments, *result);
  } else if (method == desktop_channel::kSetFieldButton) {
    setFieldButton(call, *result);
  } else if (method == desktop_channel::kSetBackground) {
    setBackground(arguments, *result);
  } else if (method == desktop_channel::kNotify) {
    notify(arguments, *result);
  } else if (method == desktop_channel::kSetTitleBar) {
    setTitleBar(arguments, *result);
  } else if (method == desktop_channel::kQuit) {
    // Answered first, since the quit may end the channel the reply travels on.
    result->success(resultMap(true));
    background_.requestQuit();
  } else if (method == desktop_channel::kListRunningApps) {
    result->success(EncodableValue(listRunningApps()));
  } else if (method == desktop_channel::kReplaceSelection) {
    replaceSelection(arguments, std::move(result));
  } else {
    result->notImplemented();
  }
}

void DesktopIntegration::setShortcut(const EncodableValue& arguments, MethodResultSink& result) {
  // The old hotkey is given up before the arguments are checked, so a call that fails at any later
  // point leaves the shortcut off and inactive.
  if (registered_) ::UnregisterHotKey(mainWindow_, static_cast<int>(kShortcutId));
  registered_ = false;
  active_ = false;
  if (!isTrue(arguments, desktop_channel::kEnabled)) {
    result.success(resultMap(true));
    return;
  }
  std::optional<std::int64_t> modifiers = integerAt(arguments, desktop_channel::kModifiers);
  std::optional<std::int64_t> key = integerAt(arguments, desktop_channel::kKey);
  if (!modifiers || !key) {
    result.error(desktop_channel::kBadArgs, std::string("modifiers and key are required"));
    return;
  }
  // The flags are RegisterHotKey's own: Ctrl (2) and Shift (4) arrive as 6 and become 0x4006.
  UINT wantedModifiers = static_cast<std::uint32_t>(*modifiers) | kModNoRepeat;
  UINT wantedKey = static_cast<std::uint32_t>(*key);
  if (!::RegisterHotKey(mainWindow_, static_cast<int>(kShortcutId), wantedModifiers, wantedKey)) {
    DWORD error = ::GetLastError();
    // A refusal by Windows is a normal reply carrying false and a reason, while missing arguments
    // are answered as an error.
    result.success(resultMap(
        false, error == ERROR_HOTKEY_ALREADY_REGISTERED ? desktop_channel::kInUse : desktop_channel::kFailed));
    return;
  }
  registered_ = true;
  active_ = true;
  modifiers_ = wantedModifiers;
  key_ = wantedKey;
  engine_->setShortcutKey(key_);
  // The registration above showed that the keys are free. If an excluded app is in front, they are
  // released again here, and the reply is still true.
  updateHotkeyRegistration();
  result.success(resultMap(true));
}

void DesktopIntegration::setAllowedApps(const EncodableValue& arguments, MethodResultSink& result) {
  executables_.clear();
  // Without the key, the shortcut works everywhere and the list names exceptions.
  everywhere_ = !isFalse(arguments, desktop_channel::kEverywhere);
  if (const EncodableValue* apps = argument(arguments, desktop_channel::kApps); apps && apps->asList()) {
    for (const EncodableValue& app : *apps->asList()) {
      // Lower case here and in isAllowedApp, or the lookup would miss; entries that are no strings
      // are skipped.
      if (const std::string* executable = app.asString()) executables_.insert(lowerCased(toUtf16(*executable)));
    }
  }
  if (FieldButton* tracker = fields_->tracker()) tracker->setScope(everywhere_, executables_);
  // Only exceptions to everywhere make the hotkey follow the foreground app, so that an excluded
  // app receives the keys itself. With a list of allowed apps the hotkey stays registered, and
  // scopeOf tells the engine when the app is not allowed.
  if (everywhere_ && !executables_.empty()) {
    if (!foregroundHook_) {
      foregroundHook_.reset(::SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                              &DesktopIntegration::onForegroundChanged, 0, 0, WINEVENT_OUTOFCONTEXT));
      // Without the hook the registration is only re-evaluated by the next
      // "setShortcut" or "setAllowedApps", which tries again.
      if (foregroundHook_) foregroundTarget = this;
    }
  } else {
    foregroundHook_.reset();
    if (foregroundTarget == this) foregroundTarget = nullptr;
  }
  updateHotkeyRegistration();
  result.success();
}

void CALLBACK DesktopIntegration::onForegroundChanged(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) noexcept {
  if (foregroundTarget) foregroundTarget->updateHotkeyRegistration();
}

bool DesktopIntegration::isAllowedApp(const AppIdentity& identity) const {
  bool listed = executables_.contains(lowerCased(identity.executable));
  return everywhere_ ? !listed : listed;
}

void DesktopIntegration::updateHotkeyRegistration() {
  if (!active_) return;
  // Stays true when nothing is known against it: no foreground window, one of the host's own, or a
  // process whose path cannot be read.
  bool wanted = true;
  if (everywhere_ && !executables_.empty()) {
    if (HWND foreground = ::GetForegroundWindow()) {
      DWORD process = processOfWindow(foreground);
      std::wstring path = processImagePath(process);
      if (!isOwnProcess(process) && !path.empty()) wanted = isAllowedApp(appIdentity(path));
    }
  }
  if (wanted == registered_) return;
  if (wanted) {
    // If another program has taken the keys meanwhile, registered_ stays false and active_ stays
    // true, so the next update tries again.
    registered_ = ::RegisterHotKey(mainWindow_, static_cast<int>(kShortcutId), modifiers_, key_) != FALSE;
  } else {
    ::UnregisterHotKey(mainWindow_, static_cast<int>(kShortcutId));
    registered_ = false;
  }
}

void DesktopIntegration::setFieldButton(const MethodCall& call, MethodResultSink& result) {
  const EncodableValue& arguments = call.arguments;
  if (!arguments.asMap()) {
    if (FieldButton* tracker = fields_->tracker()) tracker->setEnabled(false);
    if (popup_) popup_->hide(true);
    result.success();
    return;
  }
  bool enabled = isTrue(arguments, desktop_channel::kEnabled);
  FieldButtonLook look;
  if (std::optional<std::int64_t> color = integerAt(arguments, desktop_channel::kColor)) {
    auto value = static_cast<std::uint32_t>(*color);
    look.red = static_cast<std::uint8_t>(value >> 16);
    look.green = static_cast<std::uint8_t>(value >> 8);
    look.blue = static_cast<std::uint8_t>(value);
  }
  if (const std::string* icon = stringAt(arguments, desktop_channel::kIcon)) {
    // An unknown name falls back to 0; with no icon given, the default of FieldButtonLook stays.
    look.icon = *icon == "pencil" ? 1 : *icon == "wand" ? 2 : *icon == "bubble" ? 3 : 0;
  }
  if (const std::string* animation = stringAt(arguments, desktop_channel::kAnimation)) {
    // Unknown names count as 1, the value between off and lively.
    look.animation = *animation == "off" ? 0 : *animation == "lively" ? 2 : 1;
  }
  if (FieldButton* tracker = fields_->tracker()) {
    // Style first, so a button that is switched on already has its new look.
    tracker->setStyle(look);
    tracker->setEnabled(enabled);
  }
  if (!enabled && popup_) popup_->hide(true);
  result.success();
}

void DesktopIntegration::setBackground(const EncodableValue& arguments, MethodResultSink& result) {
  // Running in the background is on unless refused, while the start entry is touched only when its
  // key is present.
  background_.setRunInBackground(!isFalse(arguments, desktop_channel::kRunInBackground));
  bool ok = true;
  if (argument(arguments, desktop_channel::kStartWithWindows))
    ok = setStartWithWindows(isTrue(arguments, desktop_channel::kStartWithWindows));
  result.success(resultMap(ok));
}

void DesktopIntegration::notify(const EncodableValue& arguments, MethodResultSink& result) {
  const std::string* title = stringAt(arguments, desktop_channel::kTitle);
  const std::string* text = stringAt(arguments, desktop_channel::kText);
  if (!title || !text) {
    result.error(desktop_channel::kBadArgs, std::string("title and text are required"));
    return;
  }
  // The user already has the window in front otherwise, so no balloon is shown then; the reply is
  // true either way.
  if (::GetForegroundWindow() != mainWindow_) background_.showBalloon(toUtf16(*title), toUtf16(*text));
  result.success(resultMap(true));
}

void DesktopIntegration::setTitleBar(const EncodableValue& arguments, MethodResultSink& result) {
  std::optional<std::int64_t> background = integerAt(arguments, desktop_channel::kBackground);
  std::optional<std::int64_t> text = integerAt(arguments, desktop_channel::kText);
  if (!background || !text) {
    result.error(desktop_channel::kBadArgs, std::string("background and text are required"));
    return;
  }
  COLORREF caption = colorRefFromArgb(*background);
  COLORREF captionText = colorRefFromArgb(*text);
  // A four-byte BOOL, since the attribute call receives its address and size.
  BOOL dark = isTrue(arguments, desktop_channel::kDark) ? TRUE : FALSE;
  ::SetPropW(mainWindow_, kTitleBarColoredProperty, reinterpret_cast<HANDLE>(1));
  // Older Windows versions refuse some of these; the window keeps its look.
  ::DwmSetWindowAttribute(mainWindow_, 20, &dark, sizeof dark);
  ::DwmSetWindowAttribute(mainWindow_, 35, &caption, sizeof caption);
  ::DwmSetWindowAttribute(mainWindow_, 36, &captionText, sizeof captionText);
  result.success(resultMap(true));
}

void DesktopIntegration::replaceSelection(const EncodableValue& arguments, std::unique_ptr<MethodResultSink> result) {
  const std::string* text = stringAt(arguments, desktop_channel::kText);
  std::optional<std::int64_t> windowId = integerAt(arguments, desktop_channel::kWindowId);
  if (!text || !windowId) {
    result->error(desktop_channel::kBadArgs, std::string("windowId and text are required"));
    return;
  }
  // The arguments are wiped once this returns; the engine wipes its copy.
  engine_->replaceSelection(*text, static_cast<WindowId>(*windowId), std::move(result));
}

// ------------------------------------------------------------ engine's owner

CaptureReplaceEngine::Owner::Scope DesktopIntegration::scopeOf(const DesktopApp& app) {
  if (isAllowedApp({toUtf16(app.executable), toUtf16(app.name)})) return Scope::allowed;
  // The refusal depends on the mode: on the exception list, or absent from the allowed list.
  return everywhere_ ? Scope::excluded : Scope::notAllowed;
}

void DesktopIntegration::refuseShortcut(std::string_view status, const DesktopApp* app, WindowId window) {
  // A string_view need not end in NUL, and reportShortcut takes a C string.
  std::string name(status);
  reportShortcut(name.c_str(), app, window);
  bringToFront(mainWindow_);
}

void DesktopIntegration::ensurePopupRunning() {
  if (popup_) popup_->ensureRunning();
}

void DesktopIntegration::openPopup(PopupRequest& request) {
  if (!popup_) return;
  // Takes the map out of the caller's request. Its values are wiped as soon as open returns, so
  // the popup has to be done with them, or hold copies, by then.
  PopupOpenRequest open{std::move(request.request), toRect(request.field), toRect(request.button),
                        toHwnd(request.target), request.preferAbove};
  popup_->open(open);
  for (auto& entry : open.request) wipeValue(entry.second);
}

void DesktopIntegration::hidePopupAndFocus(WindowId window) {
  if (popup_) popup_->hideAndFocus(toHwnd(window));
}

void DesktopIntegration::showPopupAgain() {
  if (popup_) popup_->showAgain();
}

void DesktopIntegration::bringMainWindowForward() { bringToFront(mainWindow_); }

}  // namespace sorvane
