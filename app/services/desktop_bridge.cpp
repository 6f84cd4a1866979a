/*
 * Translates between typed desktop operations and a method channel to the Windows host. Going out,
 * an operation builds its arguments, sends them through callHost and maps the answer to an
 * outcome: a host without the method, an error reply and a normal reply are told apart in that
 * order. Coming in, the host's calls are answered first, then parsed and emitted on the shared
 * streams. The channel's handler holds those streams weakly, so it cannot keep them alive after
 * the bridge has gone.
 */
#include "app/services/desktop_bridge.h"

#include <functional>
#include <stdexcept>
#include <utility>

#include "base/binary_messenger.h"
#include "base/channels/desktop_channel_contract.h"
#include "base/encodable_value.h"
#include "base/json.h"
#include "base/method_channel.h"
#include "base/secure_buffer.h"
#include "base/standard_codec.h"

namespace sorvane {

namespace {

EncodableValue field(std::string_view name) { return EncodableValue(name); }

// Wipes every string the value holds, map keys aside.
void wipeStrings(EncodableValue& value) {
  // A value is at most one of string, map or list, so a single branch applies. Maps and lists are
  // walked to any depth; other kinds, byte arrays among them, are left as they are.
  if (std::string* text = value.getIf<std::string>()) wipe(*text);
  if (EncodableMap* map = value.asMap()) {
    for (auto& entry : *map) wipeStrings(entry.second);
  }
  if (EncodableList* list = value.asList()) {
    for (EncodableValue& item : *list) wipeStrings(item);
  }
}

// Sends one call and waits for the host's answer. The arguments may carry
// text to paste, so they are wiped as soon as the call is encoded.
Task<MethodResult> callHost(BinaryMessenger& messenger, std::string method, EncodableValue arguments) {
  // The callback owns a share of the completer, so a reply that arrives after this coroutine has
  // been destroyed still has something valid to complete.
  auto completer = std::make_shared<Completer<MethodResult>>();
  Completer<MethodResult>::Future answered = completer->future();
  MethodChannel channel(std::string(WindowsDesktopBridge::kChannel), messenger);
  channel.invokeMethod(method, arguments, [completer](MethodResult result) { completer->complete(std::move(result)); });
  wipeStrings(arguments);
  co_return co_await answered;
}

// Expects an error reply. For the method "quit", the code "denied" and the message "not now", the
// text reads: the desktop host answered "quit" with the error denied: not now. Without a message
// it ends after the code.
[[noreturn]] void throwHostError(std::string_view method, const MethodResult& result) {
  std::string what = "the desktop host answered \"";
  what += method;
  what += "\" with the error ";
  what += result.errorCode();
  if (result.errorMessage()) what += ": " + *result.errorMessage();
  throw std::runtime_error(what);
}

// For the operations whose answer carries nothing: a missing method is
// fine, an error reaches the caller.
void expectNoError(std::string_view method, const MethodResult& result) {
  if (result.isError()) throwHostError(method, result);
}

// None covers both a missing key and a value that is not a bool. Callers choose what that means by
// comparing with true or with false.
std::optional<bool> boolAt(const EncodableValue& map, std::string_view name) {
  const EncodableValue* item = map.find(name);
  return item ? item->asBool() : std::nullopt;
}

// The pointer leads into the map's own string, so it is valid only while the map lives unchanged.
// Null means the key is missing or holds another type.
const std::string* stringAt(const EncodableValue& map, std::string_view name) {
  const EncodableValue* item = map.find(name);
  return item ? item->asString() : nullptr;
}

// The result map's "ok", exactly true.
bool replyOk(const MethodResult& result) { return boolAt(result.value(), desktop_channel::kOk) == true; }

// A missing or wrongly typed field is left out of the object, and fromJson then decides whether
// the rest makes an application.
std::optional<TargetApp> readTargetApp(const EncodableValue& item) {
  if (!item.asMap()) return std::nullopt;
  // The same rules as the settings file's entries.
  Json object = Json::object();
  if (const std::string* name = stringAt(item, desktop_channel::kAppName)) object["name"] = *name;
  if (const std::string* executable = stringAt(item, desktop_channel::kExecutable)) object["executable"] = *executable;
  return TargetApp::fromJson(object);
}

// Gives none only when the arguments are not a map. A missing status keeps the event's default,
// while a name this side does not know becomes unsupported, so a newer host's status still
// produces an event.
std::optional<ShortcutEvent> readShortcutEvent(const EncodableValue& arguments) {
  if (!arguments.asMap()) return std::nullopt;
  ShortcutEvent event;
  if (const std::string* status = stringAt(arguments, desktop_channel::kStatus)) {
    event.status = memberFromName<ShortcutStatus>(*status).value_or(ShortcutStatus::unsupported);
  }
  // The host names an application only when its executable is known; an
  // empty one would give a notice about a nameless app and an entry in the
  // allowed list that the settings file cannot read back.
  const std::string* executable = stringAt(arguments, desktop_channel::kExecutable);
  if (executable && !executable->empty()) {
    const std::string* name = stringAt(arguments, desktop_channel::kAppName);
    std::optional<std::int64_t> windowId;
    if (const EncodableValue* id = arguments.find(desktop_channel::kWindowId)) windowId = id->asInt64();
    // Without a usable name the executable stands in for it: "editor.exe" with an empty name gives
    // an app called "editor.exe". The window id stays empty when the host sent none or sent
    // something other than an integer.
    event.app.emplace(name && !name->empty() ? *name : *executable, *executable, windowId);
  }
  // An empty string is kept as a present but empty text, which differs from a call that carried no
  // text.
  if (const std::string* text = stringAt(arguments, desktop_channel::kText)) event.text = *text;
  return event;
}

}  // namespace

// Each step multiplies by 31 before adding, so the position of a field matters. Where std::hash
// gives an int back unchanged, the values 1, 2 and 3 make (1 * 31 + 2) * 31 + 3 = 1026, and 3, 2
// and 1 make 2946.
std::size_t FieldButtonStyle::hash() const {
  std::size_t h = std::hash<int>{}(static_cast<int>(accent));
  h = h * 31 + std::hash<int>{}(static_cast<int>(icon));
  return h * 31 + std::hash<int>{}(static_cast<int>(animation));
}

WindowsDesktopBridge::WindowsDesktopBridge(BinaryMessenger& messenger) : messenger_(messenger) {
  // The handler captures this weak pointer and not the bridge itself, so it never touches a
  // destroyed bridge.
  std::weak_ptr<Streams> weak = streams_;
  MethodChannel(std::string(kChannel), messenger_)
      .setMethodCallHandler([weak](const MethodCall& call, std::unique_ptr<MethodResultSink> result) {
        // The host does not read the answer; it only must come.
        result->success();
        std::shared_ptr<Streams> streams = weak.lock();
        if (!streams) return;
        // A method that matches no branch has already been answered with success and is otherwise
        // ignored.
        if (call.method == desktop_channel::kOnShortcut) {
          std::optional<ShortcutEvent> event = readShortcutEvent(call.arguments);
          if (!event) return;
          streams->events.emit(*event);
          // Wiped only after the event has been emitted. This clears the local event and no copy a
          // listener has made.
          if (event->text) wipe(*event->text);
        } else if (call.method == desktop_channel::kAddHistory) {
          // An entry that is missing or that fromEncodable rejects is dropped without a word to
          // the host.
          std::optional<HistoryEntry> entry;
          if (const EncodableValue* item = call.arguments.find(desktop_channel::kEntry))
            entry = HistoryEntry::fromEncodable(*item);
          if (entry) streams->historyEntries.emit(*entry);
        } else if (call.method == desktop_channel::kOpenSettings) {
          streams->settingsRequests.emit(SettingsRequest{});
        }
      });
}

WindowsDesktopBridge::~WindowsDesktopBridge() {
  // The messenger is only referenced here and may live longer than the bridge, so the handler is
  // replaced with an empty one.
  MethodChannel(std::string(kChannel), messenger_).setMethodCallHandler({});
}

// Without a preset the host is told to switch the shortcut off, and modifiers and key are sent as
// 0 so that the map has the same keys either way.
Task<ShortcutRegistration> WindowsDesktopBridge::setShortcut(std::optional<ShortcutPreset> preset) {
  EncodableMap arguments{
      {field(desktop_channel::kEnabled), EncodableValue(preset.has_value())},
      {field(desktop_channel::kModifiers), EncodableValue(std::int32_t{preset ? modifiers(*preset) : 0})},
      {field(desktop_channel::kKey), EncodableValue(std::int32_t{preset ? key(*preset) : 0})},
  };
  Task<MethodResult> calling =
      callHost(messenger_, desktop_channel::kSetShortcut, EncodableValue(std::move(arguments)));
  MethodResult result = co_await calling;
  if (result.isNotImplemented()) co_return ShortcutRegistration::unavailable;
  if (result.isError()) co_return ShortcutRegistration::failed;
  // This comes after the failure checks, so disabled is reported only when the host took the call.
  // It comes before "ok" is read, because the content of the answer does not matter when switching
  // off.
  if (!preset) co_return ShortcutRegistration::disabled;
  if (replyOk(result)) co_return ShortcutRegistration::ok;
  const std::string* error = stringAt(result.value(), desktop_channel::kError);
  // Only this one reason has an outcome of its own. Another error text, or an answer with no error
  // at all, counts as failed.
  if (error && *error == desktop_channel::kInUse) co_return ShortcutRegistration::inUse;
  co_return ShortcutRegistration::failed;
}

Task<void> WindowsDesktopBridge::setAllowedApps(bool everywhere, std::vector<std::string> executables) {
  EncodableList apps;
  apps.reserve(executables.size());
  for (std::string& executable : executables) apps.emplace_back(std::move(executable));
  // The list is sent even when `everywhere` is true, with order and duplicates as the caller gave
  // them.
  EncodableMap arguments{
      {field(desktop_channel::kEverywhere), EncodableValue(everywhere)},
      {field(desktop_channel::kApps), EncodableValue(std::move(apps))},
  };
  Task<MethodResult> calling =
      callHost(messenger_, desktop_channel::kSetAllowedApps, EncodableValue(std::move(arguments)));
  MethodResult result = co_await calling;
  expectNoError(desktop_channel::kSetAllowedApps, result);
}

Task<void> WindowsDesktopBridge::setFieldButton(bool enabled, FieldButtonStyle style) {
  // Icon and animation travel as names, so reordering either enum does not change what the host
  // receives.
  EncodableMap arguments{
      {field(desktop_channel::kEnabled), EncodableValue(enabled)},
      {field(desktop_channel::kColor), EncodableValue(std::int64_t{color(style.accent)})},
      {field(desktop_channel::kIcon), EncodableValue(memberName(style.icon))},
      {field(desktop_channel::kAnimation), EncodableValue(memberName(style.animation))},
  };
  Task<MethodResult> calling =
      callHost(messenger_, desktop_channel::kSetFieldButton, EncodableValue(std::move(arguments)));
  MethodResult result = co_await calling;
  expectNoError(desktop_channel::kSetFieldButton, result);
}

Task<bool> WindowsDesktopBridge::setBackground(bool runInBackground, std::optional<bool> startWithWindows) {
  EncodableMap arguments{{field(desktop_channel::kRunInBackground), EncodableValue(runInBackground)}};
  // An absent key, not null: the host leaves its startup entry alone only
  // when the key is missing.
  if (startWithWindows) arguments[field(desktop_channel::kStartWithWindows)] = EncodableValue(*startWithWindows);
  Task<MethodResult> calling =
      callHost(messenger_, desktop_channel::kSetBackground, EncodableValue(std::move(arguments)));
  MethodResult result = co_await calling;
  // A host without this method counts as success, whereas an error reply gives false without
  // throwing.
  if (result.isNotImplemented()) co_return true;
  if (result.isError()) co_return false;
  // More lenient than replyOk: only an explicit false is a failure. An answer without "ok" gives
  // true here, where replyOk would give false.
  co_return boolAt(result.value(), desktop_channel::kOk) != false;
}

Task<void> WindowsDesktopBridge::setTitleBar(std::uint32_t background, bool dark, std::uint32_t text) {
  // The colours are widened to 64 bits because a 32-bit signed integer cannot hold their upper
  // half: 0xFF112233 is 4279312947, above the limit of 2147483647.
  EncodableMap arguments{
      {field(desktop_channel::kBackground), EncodableValue(std::int64_t{background})},
      {field(desktop_channel::kText), EncodableValue(std::int64_t{text})},
      {field(desktop_channel::kDark), EncodableValue(dark)},
  };
  Task<MethodResult> calling =
      callHost(messenger_, desktop_channel::kSetTitleBar, EncodableValue(std::move(arguments)));
  MethodResult result = co_await calling;
  expectNoError(desktop_channel::kSetTitleBar, result);
}

// The caller chooses only the title; the body is always the update text.
Task<void> WindowsDesktopBridge::notify(std::string title) {
  EncodableMap arguments{
      {field(desktop_channel::kTitle), EncodableValue(std::move(title))},
      {field(desktop_channel::kText), EncodableValue(kUpdateReadyText)},
  };
  Task<MethodResult> calling = callHost(messenger_, desktop_channel::kNotify, EncodableValue(std::move(arguments)));
  MethodResult result = co_await calling;
  expectNoError(desktop_channel::kNotify, result);
}

Task<ReplaceOutcome> WindowsDesktopBridge::replaceSelection(std::string text, std::int64_t windowId) {
  EncodableMap arguments{{field(desktop_channel::kWindowId), EncodableValue(windowId)}};
  // Copied into the map's own string rather than moved: a moved short
  // string leaves its bytes behind. callHost wipes the map once encoded.
  EncodableValue& pasted = arguments[field(desktop_channel::kText)];
  // A new map entry holds no string yet, so one is put there first; otherwise getIf would return
  // null on the next line.
  pasted = EncodableValue(std::string());
  pasted.getIf<std::string>()->assign(text);
  wipe(text);
  // The bridge may be destroyed while the host is working. This local share keeps the streams
  // alive, and after the wait only it is used, not the members.
  std::shared_ptr<Streams> streams = streams_;
  Task<MethodResult> calling =
      callHost(messenger_, desktop_channel::kReplaceSelection, EncodableValue(std::move(arguments)));
  MethodResult result = co_await calling;
  if (result.isNotImplemented()) {
    // Recorded as well as returned, because appClosed alone cannot tell a host without this method
    // from a window that is gone.
    streams->replaceUnavailable = true;
    co_return ReplaceOutcome::appClosed;
  }
  if (result.isError()) throwHostError(desktop_channel::kReplaceSelection, result);
  if (replyOk(result)) co_return ReplaceOutcome::replaced;
  const std::string* error = stringAt(result.value(), desktop_channel::kError);
  if (error && *error == desktop_channel::kGone) co_return ReplaceOutcome::appClosed;
  if (error && *error == desktop_channel::kFocus) co_return ReplaceOutcome::couldNotFocus;
  if (error && *error == desktop_channel::kBusy) co_return ReplaceOutcome::busy;
  // Also the outcome for a missing or unknown error text, so a new reason from the host ends up
  // here.
  co_return ReplaceOutcome::clipboardBusy;
}

// No method gives an empty list, but an error reply throws, so an empty result does not prove that
// the host looked.
Task<std::vector<TargetApp>> WindowsDesktopBridge::listRunningApps() {
  Task<MethodResult> calling = callHost(messenger_, desktop_channel::kListRunningApps, EncodableValue());
  MethodResult result = co_await calling;
  std::vector<TargetApp> apps;
  if (result.isNotImplemented()) co_return apps;
  if (result.isError()) throwHostError(desktop_channel::kListRunningApps, result);
  if (const EncodableList* list = result.value().asList()) {
    for (const EncodableValue& item : *list) {
      // One unreadable entry is skipped without losing the others; the host's order is kept and
      // duplicates are not removed.
      if (std::optional<TargetApp> app = readTargetApp(item)) apps.push_back(std::move(*app));
    }
  }
  co_return apps;
}

// Finishes when the host has answered the call, which says nothing about whether the process has
// ended. A host without the method lets this return normally too.
Task<void> WindowsDesktopBridge::quit() {
  Task<MethodResult> calling = callHost(messenger_, desktop_channel::kQuit, EncodableValue());
  MethodResult result = co_await calling;
  expectNoError(desktop_channel::kQuit, result);
}

}  // namespace sorvane
