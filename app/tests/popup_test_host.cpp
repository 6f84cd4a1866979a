/*
 * Plays the host's side of the popup channel for tests: it answers the app's calls, records them,
 * and sends the host's own messages the other way. Calls and replies gather in one shared State,
 * which the channel callbacks reach through weak pointers, so a message arriving after the test
 * host is gone is dropped. A test configures answers or holds first, lets the app run, then reads
 * back copies of what was recorded.
 */
#include "app/tests/popup_test_host.h"

#include <functional>
#include <map>
#include <utility>

#include "base/method_channel.h"

namespace sorvane::testing_support {

namespace {

constexpr char kChannel[] = "tolvik/popup";

}  // namespace

struct PopupTestHost::State {
  std::map<std::string, Answer> answers;
  std::map<std::string, bool> holding;
  std::vector<std::function<void()>> held;
  std::vector<Call> calls;
  std::vector<MethodResult> appReplies;

  // An answer set for the method wins over the built-in behaviour, including the argument check
  // for "accept". The lookup happens when the call is answered, so for a held call an answer set
  // before release() still counts.
  void handle(const MethodCall& call, MethodResultSink& sink) {
    auto configured = answers.find(call.method);
    Answer answer = configured == answers.end() ? Answer{} : configured->second;
    switch (answer.kind) {
      case Answer::Kind::value:
        return sink.success(answer.value);
      case Answer::Kind::error:
        return sink.error(answer.code, answer.message);
      case Answer::Kind::empty:
        return sink.notImplemented();
      case Answer::Kind::normal:
        break;
    }
    if (call.method == "accept") {
      const EncodableValue* text = call.arguments.find("text");
      if (!text || !text->asString()) return sink.error("bad_args", std::string("text is required"));
      return sink.success(EncodableMap{{EncodableValue("ok"), EncodableValue(true)}});
    }
    // These succeed without a value; a method in neither this list nor the branches above is
    // reported as not implemented, so a new host method must be added here or given an answer.
    for (const char* plain : {"ready", "show", "resize", "history", "dismiss", "openSettings", "openInTolvik"}) {
      if (call.method == plain) return sink.success();
    }
    sink.notImplemented();
  }
};

PopupTestHost::PopupTestHost(BinaryMessenger& hostSide) : messenger_(hostSide), state_(std::make_shared<State>()) {
  std::weak_ptr<State> weak = state_;
  MethodChannel(kChannel, messenger_)
      .setMethodCallHandler([weak](const MethodCall& call, std::unique_ptr<MethodResultSink> sink) {
        std::shared_ptr<State> state = weak.lock();
        if (!state) return;
        // Recorded before the hold check, so a test can wait for a held call to show up in
        // callsOf() before it releases it.
        state->calls.push_back({call.method, call.arguments});
        auto held = state->holding.find(call.method);
        if (held != state->holding.end() && held->second) {
          // MethodResultSink is move-only and std::function wants a copy.
          std::shared_ptr<MethodResultSink> later(std::move(sink));
          state->held.push_back([weak, call, later] {
            if (std::shared_ptr<State> alive = weak.lock()) alive->handle(call, *later);
          });
          return;
        }
        state->handle(call, *sink);
      });
}

PopupTestHost::~PopupTestHost() { removeHandler(); }

void PopupTestHost::answer(const std::string& method, Answer answer) { state_->answers[method] = std::move(answer); }

void PopupTestHost::hold(const std::string& method) { state_->holding[method] = true; }

// Answers held calls in the order they arrived. The holds are cleared and the list is moved out
// first, so a call made while these run is answered directly and cannot alter the list being
// walked.
void PopupTestHost::release() {
  state_->holding.clear();
  std::vector<std::function<void()>> held = std::exchange(state_->held, {});
  for (auto& answer : held) answer();
}

std::size_t PopupTestHost::heldCalls() const { return state_->held.size(); }

void PopupTestHost::removeHandler() { MethodChannel(kChannel, messenger_).setMethodCallHandler(nullptr); }

void PopupTestHost::open(EncodableValue arguments) { send("open", std::move(arguments)); }

void PopupTestHost::closed() { send("closed"); }

// The reply is appended only when it arrives, so a test can note the size of appReplies(), send,
// and wait for it to grow.
void PopupTestHost::send(const std::string& method, EncodableValue arguments) {
  std::weak_ptr<State> weak = state_;
  MethodChannel(kChannel, messenger_).invokeMethod(method, arguments, [weak](MethodResult result) {
    if (std::shared_ptr<State> state = weak.lock()) state->appReplies.push_back(std::move(result));
  });
}

std::vector<MethodResult> PopupTestHost::appReplies() const { return state_->appReplies; }

std::vector<PopupTestHost::Call> PopupTestHost::calls() const { return state_->calls; }

std::vector<PopupTestHost::Call> PopupTestHost::callsOf(const std::string& method) const {
  std::vector<Call> matching;
  for (const Call& call : state_->calls) {
    if (call.method == method) matching.push_back(call);
  }
  return matching;
}

std::vector<std::string> PopupTestHost::methods() const {
  std::vector<std::string> names;
  for (const Call& call : state_->calls) names.push_back(call.method);
  return names;
}

// Calls without a readable "entry" are skipped, so the result can be shorter than
// callsOf("history").
std::vector<HistoryEntry> PopupTestHost::historyEntries() const {
  std::vector<HistoryEntry> entries;
  for (const Call& call : callsOf("history")) {
    const EncodableValue* entry = call.arguments.find("entry");
    if (!entry) continue;
    if (std::optional<HistoryEntry> read = HistoryEntry::fromEncodable(*entry)) entries.push_back(std::move(*read));
  }
  return entries;
}

EncodableValue openArguments(const std::string& text, const std::string& status, const std::string& appName,
                             bool selectedAll, bool selection, const std::string& via) {
  EncodableMap map;
  map[EncodableValue("text")] = EncodableValue(text);
  map[EncodableValue("appName")] = EncodableValue(appName);
  // An empty status or via leaves its key out altogether, while an empty text or appName is still
  // sent as an empty string.
  if (!status.empty()) map[EncodableValue("status")] = EncodableValue(status);
  if (!via.empty()) map[EncodableValue("via")] = EncodableValue(via);
  map[EncodableValue("selection")] = EncodableValue(selection);
  map[EncodableValue("selectedAll")] = EncodableValue(selectedAll);
  return EncodableValue(std::move(map));
}

}  // namespace sorvane::testing_support
