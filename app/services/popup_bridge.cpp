/*
 * Connects the app to the popup's host over one method channel, in both directions. Outgoing
 * requests pass through call(), which sends the arguments, wipes its copy of their texts and
 * resumes with the reply's value or throws PopupBridgeException. Incoming calls are answered at
 * once and then become events on one of two streams. Those streams sit in a shared Inbound that
 * the channel handler holds only weakly, so a call arriving after the bridge is gone does nothing.
 */
#include "app/services/popup_bridge.h"

#include <utility>

#include "base/channels/desktop_channel_contract.h"
#include "base/channels/popup_channel_contract.h"
#include "base/method_channel.h"
#include "base/secure_buffer.h"
#include "base/standard_codec.h"

namespace sorvane {

namespace {

// Arguments carry captured text and suggestions; the copies made here are
// wiped once the call has been encoded.
void wipeStrings(EncodableValue& value) {
  // Walks nested maps and lists to any depth. Only a map's values are wiped; its keys stay as they
  // are.
  if (std::string* text = value.getIf<std::string>()) wipe(*text);
  if (EncodableMap* map = value.asMap()) {
    for (auto& entry : *map) wipeStrings(entry.second);
  }
  if (EncodableList* list = value.asList()) {
    for (EncodableValue& item : *list) wipeStrings(item);
  }
}

// {key: text}, built without leaving an unwiped copy of `text` behind
// (an initializer list would copy it twice), and `text` wiped.
EncodableValue textArguments(std::string_view key, std::string& text) {
  EncodableMap arguments;
  EncodableValue& slot = arguments[EncodableValue(key)];
  // The slot first gets an empty string, and the text is then assigned in place, so it is copied
  // once, straight into the map.
  slot = EncodableValue(std::string());
  slot.getIf<std::string>()->assign(text);
  wipe(text);
  return EncodableValue(std::move(arguments));
}

// A reply the messenger drops without answering (it is being destroyed)
// counts as no reply, like a host without a handler, so that the caller
// resumes and can see for itself that its owner is gone.
struct PendingReply {
  Completer<MethodResult> completer;
  ~PendingReply() {
    // Runs when the last holder of the reply goes away. After a normal answer the completer is
    // already completed and nothing happens.
    if (!completer.isCompleted()) completer.complete(MethodResult::notImplemented());
  }
};

// The success value (null when the host has no handler); an error reply
// becomes PopupBridgeException.
Task<EncodableValue> call(BinaryMessenger& messenger, std::string method, EncodableValue arguments = {}) {
  auto pending = std::make_shared<PendingReply>();
  // Taken before `pending` is released below, because the completer can't be reached from here
  // afterwards.
  Completer<MethodResult>::Future answered = pending->completer.future();
  MethodChannel channel(std::string(ChannelPopupBridge::kChannel), messenger);
  channel.invokeMethod(method, arguments,
                       [pending](MethodResult result) { pending->completer.complete(std::move(result)); });
  // Leaves the reply callback as the only holder. If the messenger destroys that callback
  // unanswered, ~PendingReply completes the future; a reference kept in this coroutine would
  // prevent that, and the await below would never resume.
  pending.reset();
  // Done before the await, so the texts don't stay in the coroutine's frame while the host takes
  // its time.
  wipeStrings(arguments);

  MethodResult result = co_await answered;
  if (result.isError()) throw PopupBridgeException(method, result.errorCode(), result.errorMessage());
  co_return result.takeValue();
}

// Drops only the value: an error reply still reaches the awaiting caller as PopupBridgeException.
Task<void> callIgnoringValue(BinaryMessenger& messenger, std::string method, EncodableValue arguments = {}) {
  Task<EncodableValue> calling = call(messenger, std::move(method), std::move(arguments));
  co_await calling;
}

// A missing value, one that isn't a bool, and false all count as false.
bool isTrue(const EncodableValue* value) {
  const bool* flag = value ? value->getIf<bool>() : nullptr;
  return flag && *flag;
}

// A missing value or one that isn't text reads as an empty string.
std::string textOr(const EncodableValue* value) {
  const std::string* text = value ? value->asString() : nullptr;
  return text ? *text : std::string();
}

// Method "m" with code "c" and message "x" gives "PopupBridgeException(m): c: x"; without a
// message the text ends after the code.
std::string describe(const std::string& method, const std::string& code, const std::optional<std::string>& message) {
  std::string text = "PopupBridgeException(" + method + "): " + code;
  if (message) text += ": " + *message;
  return text;
}

}  // namespace

// Only arguments that aren't a map are rejected. A missing or wrongly typed field falls back to a
// default, so a partly filled request still gets through.
std::optional<PopupRequest> PopupRequest::fromArguments(const EncodableValue& arguments) {
  if (!arguments.asMap()) return std::nullopt;
  PopupRequest request;
  request.text = textOr(arguments.find(popup_channel::kText));
  request.appName = textOr(arguments.find(popup_channel::kAppName));
  // An unknown status name becomes `empty`, while a missing or non-text status keeps the default
  // that PopupRequest itself sets.
  if (const EncodableValue* status = arguments.find(popup_channel::kStatus)) {
    if (const std::string* name = status->asString()) {
      request.status = memberFromName<PopupStatus>(*name).value_or(PopupStatus::empty);
    }
  }
  request.selection = isTrue(arguments.find(popup_channel::kSelection));
  const EncodableValue* via = arguments.find(popup_channel::kVia);
  request.viaShortcut = via && via->asString() && *via->asString() == popup_channel::kViaShortcut;
  request.selectedAll = isTrue(arguments.find(popup_channel::kSelectedAll));
  return request;
}

// A true ok flag wins even when an error word is present. Whatever can't be understood ends as
// clipboardBusy: a reply that isn't a map, such as the null from a host without a handler, a
// missing error word, or an unknown one. `busy` is a separate outcome with its own word.
ReplaceOutcome replaceOutcomeOf(const EncodableValue& reply) {
  if (!reply.asMap()) return ReplaceOutcome::clipboardBusy;
  if (isTrue(reply.find(desktop_channel::kOk))) return ReplaceOutcome::replaced;
  const EncodableValue* error = reply.find(desktop_channel::kError);
  const std::string* word = error ? error->asString() : nullptr;
  if (!word) return ReplaceOutcome::clipboardBusy;
  if (*word == desktop_channel::kGone) return ReplaceOutcome::appClosed;
  if (*word == desktop_channel::kFocus) return ReplaceOutcome::couldNotFocus;
  if (*word == desktop_channel::kBusy) return ReplaceOutcome::busy;
  return ReplaceOutcome::clipboardBusy;
}

// The base class is initialized first, so describe() reads the three strings before they are moved
// into the members.
PopupBridgeException::PopupBridgeException(std::string method, std::string code, std::optional<std::string> message)
    : std::runtime_error(describe(method, code, message)),
      method_(std::move(method)),
      code_(std::move(code)),
      message_(std::move(message)) {}

struct ChannelPopupBridge::Inbound {
  EventStream<PopupRequest> requests;
  EventStream<PopupClosed> closes;
};

ChannelPopupBridge::ChannelPopupBridge(BinaryMessenger& messenger)
    : messenger_(messenger), inbound_(std::make_shared<Inbound>()) {
  // A strong reference here would keep the streams alive for as long as the channel keeps the
  // handler.
  std::weak_ptr<Inbound> weak = inbound_;
  MethodChannel(std::string(kChannel), messenger_)
      .setMethodCallHandler([weak](const MethodCall& call, std::unique_ptr<MethodResultSink> result) {
        // Answered first: the host never waits on what the app does with it.
        result->success();
        // Held for the rest of the call, so the streams stay valid even if a listener destroys the
        // bridge during emit.
        std::shared_ptr<Inbound> inbound = weak.lock();
        if (!inbound) return;
        if (call.method == popup_channel::kOpen) {
          std::optional<PopupRequest> request = PopupRequest::fromArguments(call.arguments);
          // A malformed open call is dropped silently; the host has already been told of success.
          if (!request) return;
          inbound->requests.emit(*request);
          // Wipes the captured text in this local request once emit has returned.
          wipe(request->text);
        } else if (call.method == popup_channel::kClosed) {
          inbound->closes.emit(PopupClosed{});
        }
      });
}

ChannelPopupBridge::~ChannelPopupBridge() {
  // The handler is removed before the streams close, so no later call can emit on a closed stream.
  // This uses the messenger, which must therefore outlive the bridge.
  MethodChannel(std::string(kChannel), messenger_).setMethodCallHandler(nullptr);
  inbound_->requests.close();
  inbound_->closes.close();
}

// Both references point into the shared Inbound, so they must not be used once it is gone.
EventStream<PopupRequest>& ChannelPopupBridge::requests() { return inbound_->requests; }
EventStream<PopupClosed>& ChannelPopupBridge::closes() { return inbound_->closes; }

Task<void> ChannelPopupBridge::ready() { return callIgnoringValue(messenger_, popup_channel::kReady); }

Task<void> ChannelPopupBridge::show(double height, bool dark) {
  EncodableMap arguments{{EncodableValue(popup_channel::kHeight), EncodableValue(height)},
                         {EncodableValue(popup_channel::kDark), EncodableValue(dark)}};
  return callIgnoringValue(messenger_, popup_channel::kShow, EncodableValue(std::move(arguments)));
}

Task<void> ChannelPopupBridge::resize(double height) {
  EncodableMap arguments{{EncodableValue(popup_channel::kHeight), EncodableValue(height)}};
  return callIgnoringValue(messenger_, popup_channel::kResize, EncodableValue(std::move(arguments)));
}

// `text` is taken by value because textArguments wipes it in place. Error replies aren't turned
// into an outcome; they are thrown as PopupBridgeException.
Task<ReplaceOutcome> ChannelPopupBridge::accept(std::string text) {
  Task<EncodableValue> calling = call(messenger_, popup_channel::kAccept, textArguments(popup_channel::kText, text));
  EncodableValue reply = co_await calling;
  co_return replaceOutcomeOf(reply);
}

Task<void> ChannelPopupBridge::dismiss() { return callIgnoringValue(messenger_, popup_channel::kDismiss); }

Task<void> ChannelPopupBridge::openSettings() { return callIgnoringValue(messenger_, popup_channel::kOpenSettings); }

// Not a coroutine itself: the text is moved into the arguments map and the parameter wiped before
// the task is returned.
Task<void> ChannelPopupBridge::openInTolvik(std::string text) {
  return callIgnoringValue(messenger_, popup_channel::kOpenInTolvik, textArguments(popup_channel::kText, text));
}

Task<void> ChannelPopupBridge::history(const HistoryEntry& entry) {
  EncodableMap arguments;
  // The entry is converted here, before the task is returned, so the caller's reference isn't
  // needed later. call() wipes the converted copy and leaves the entry itself untouched.
  arguments[EncodableValue(popup_channel::kEntry)] = entry.toEncodable();
  return callIgnoringValue(messenger_, popup_channel::kHistory, EncodableValue(std::move(arguments)));
}

}  // namespace sorvane
