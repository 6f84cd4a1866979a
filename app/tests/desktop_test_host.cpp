/*
 * Plays the native desktop side of a method channel for tests, recording incoming calls and
 * answering them from a script. Each call is logged first, then either parked because its method
 * is on hold or answered at once with the configured or built-in reply. The handler and the host's
 * methods share one State object, which the handler reaches through a weak pointer. Calls can also
 * be sent the other way, to whoever listens on the same channel.
 */
#include "app/tests/desktop_test_host.h"

#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "base/method_channel.h"
#include "base/secure_buffer.h"
#include "base/standard_codec.h"

namespace sorvane::testing_support {

namespace {

constexpr char kChannel[] = "tolvik/desktop";

EncodableValue resultMap(bool ok, const std::optional<std::string>& error) {
  EncodableMap map{{EncodableValue("ok"), EncodableValue(ok)}};
  // The key is left out when there is no error, so success gives {ok: true} and a failure with
  // "busy" gives {ok: false, error: "busy"}.
  if (error) map[EncodableValue("error")] = EncodableValue(*error);
  return EncodableValue(std::move(map));
}

// Recurses through map values and list items, so a string nested at any depth in them is wiped in
// place; map keys are not visited.
void wipeStrings(EncodableValue& value) {
  if (std::string* text = value.getIf<std::string>()) wipe(*text);
  if (EncodableMap* map = value.asMap()) {
    for (auto& entry : *map) wipeStrings(entry.second);
  }
  if (EncodableList* list = value.asList()) {
    for (EncodableValue& item : *list) wipeStrings(item);
  }
}

}  // namespace

DesktopTestHost::Answer DesktopTestHost::Answer::result(bool ok, std::optional<std::string> error) {
  return success(resultMap(ok, error));
}

std::optional<EncodableValue> DesktopTestHost::Call::argument(const std::string& key) const {
  const EncodableValue* found = arguments.find(key);
  if (!found) return std::nullopt;
  return *found;
}

struct DesktopTestHost::State {
  struct Held {
    std::shared_ptr<MethodResultSink> sink;
    std::string method;
  };

  std::map<std::string, Answer> answers;
  std::set<std::string> holding;
  // Entries stay here after being answered, which keeps the indexes given to releaseHeld stable.
  std::vector<Held> held;
  std::vector<Call> calls;

  ~State() {
    // Recorded calls may hold text to paste.
    for (Call& call : calls) wipeStrings(call.arguments);
  }

  Answer answerFor(const std::string& method) const {
    auto configured = answers.find(method);
    return configured == answers.end() ? Answer{} : configured->second;
  }

  // Scripted kinds return from the switch; only Kind::normal falls through to the built-in reply
  // chosen by method name.
  static void give(const std::string& method, const Answer& answer, MethodResultSink& sink) {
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
    if (method == "setAllowedApps" || method == "setFieldButton") return sink.success();
    if (method == "listRunningApps") return sink.success(EncodableValue(EncodableList{}));
    if (method == "setShortcut" || method == "setBackground" || method == "notify" || method == "setTitleBar" ||
        method == "quit" || method == "replaceSelection") {
      return sink.success(resultMap(true, std::nullopt));
    }
    sink.notImplemented();
  }
};

DesktopTestHost::DesktopTestHost(BinaryMessenger& hostSide) : messenger_(hostSide), state_(std::make_shared<State>()) {
  // The handler must not own State, or a registered handler would keep it alive after the host is
  // gone.
  std::weak_ptr<State> weak = state_;
  MethodChannel(kChannel, messenger_)
      .setMethodCallHandler([weak](const MethodCall& call, std::unique_ptr<MethodResultSink> sink) {
        std::shared_ptr<State> state = weak.lock();
        if (!state) return;
        // Recorded before the hold check, so held calls show up in calls() too.
        state->calls.push_back({call.method, call.arguments});
        if (state->holding.contains(call.method)) {
          state->held.push_back({std::shared_ptr<MethodResultSink>(std::move(sink)), call.method});
          return;
        }
        State::give(call.method, state->answerFor(call.method), *sink);
      });
}

DesktopTestHost::~DesktopTestHost() { removeHandler(); }

void DesktopTestHost::answer(const std::string& method, Answer answer) { state_->answers[method] = std::move(answer); }

void DesktopTestHost::hold(const std::string& method) { state_->holding.insert(method); }

// Affects later calls only; those already held still wait for releaseHeld.
void DesktopTestHost::stopHolding(const std::string& method) { state_->holding.erase(method); }

// Counts unanswered entries, not the range of valid indexes: with two held calls and index 0
// released, this returns 1 while the waiting call is still index 1.
std::size_t DesktopTestHost::heldCalls() const {
  std::size_t waiting = 0;
  for (const State::Held& held : state_->held) {
    if (!held.sink->answered()) ++waiting;
  }
  return waiting;
}

void DesktopTestHost::releaseHeld(std::size_t index, Answer answer) {
  if (index >= state_->held.size()) throw std::logic_error("DesktopTestHost: no held call with that index");
  State::Held& held = state_->held[index];
  if (held.sink->answered()) throw std::logic_error("DesktopTestHost: that held call was answered already");
  // Uses the answer passed in, not one set through answer(); Kind::normal gives the method's
  // built-in reply.
  State::give(held.method, answer, *held.sink);
}

void DesktopTestHost::removeHandler() { MethodChannel(kChannel, messenger_).setMethodCallHandler(nullptr); }

const std::vector<DesktopTestHost::Call>& DesktopTestHost::calls() const { return state_->calls; }

std::vector<DesktopTestHost::Call> DesktopTestHost::callsOf(const std::string& method) const {
  std::vector<Call> matching;
  for (const Call& call : state_->calls) {
    if (call.method == method) matching.push_back(call);
  }
  return matching;
}

void DesktopTestHost::clearCalls() { state_->calls.clear(); }

void DesktopTestHost::send(const std::string& method, const EncodableValue& arguments) {
  MethodChannel(kChannel, messenger_).invokeMethod(method, arguments);
}

void DesktopTestHost::sendAddHistory(const EncodableValue& entry) {
  send("addHistory", EncodableValue(EncodableMap{{EncodableValue("entry"), entry}}));
}

}  // namespace sorvane::testing_support
