/*
 * Stands in for the host side of the credentials channel and keeps secrets in memory, one per
 * slot. A call on the channel is either queued while its method is on hold or handled at once: it
 * is recorded, then answered by a configured answer or by the in-memory store. Tests set answers,
 * holds and secrets through the public methods and read back the calls. The handler refers to the
 * shared state only weakly, so it can outlive this object.
 */
#include "app/tests/credentials_test_host.h"

#include <functional>
#include <utility>

#include "base/method_channel.h"
#include "base/secure_buffer.h"

namespace sorvane::testing_support {

namespace {

constexpr char kChannel[] = "tolvik/credentials";

}  // namespace

// Kept behind a shared_ptr so that the handler and queued calls can check whether it still exists.
struct CredentialsTestHost::State {
  std::map<std::string, std::string> secrets;
  std::map<std::string, Answer> answers;
  std::map<std::string, bool> holding;
  std::vector<std::function<void()>> held;
  std::vector<Call> calls;

  // Overwrites the secrets before the strings give up their memory.
  ~State() {
    for (auto& entry : secrets) wipe(entry.second);
  }

  void handle(const MethodCall& call, MethodResultSink& sink) {
    // The slot is chosen before the method name is looked at.
    std::optional<std::string> slot;
    const EncodableValue* named = call.arguments.find("slot");
    // A call without a slot falls back to "apiKey". A slot that is given but is not a string, or
    // is some other name, leaves the optional empty and is refused below.
    if (!call.arguments.asMap() || !named) {
      slot = "apiKey";
    } else if (const std::string* text = named->asString(); text && (*text == "session" || *text == "apiKey")) {
      slot = *text;
    }
    // Recorded before any check, so refused calls show up too. A held call is recorded only when
    // it is released.
    calls.push_back({call.method, slot});
    if (!slot) return sink.error("invalid_slot", "Unknown credential slot.");

    auto configured = answers.find(call.method);
    Answer answer = configured == answers.end() ? Answer{} : configured->second;
    switch (answer.kind) {
      case Answer::Kind::error:
        return sink.error(answer.code, answer.message, answer.details);
      case Answer::Kind::empty:
        return sink.notImplemented();
      case Answer::Kind::value:
        return sink.success(answer.value);
      case Answer::Kind::normal:
        break;
    }

    if (call.method == "read") {
      auto found = secrets.find(*slot);
      // Reading an empty slot is a success without a value, not an error.
      return found == secrets.end() ? sink.success() : sink.success(EncodableValue(found->second));
    }
    if (call.method == "write") {
      const EncodableValue* key = call.arguments.find("key");
      const std::string* secret = key ? key->asString() : nullptr;
      // The limit counts bytes and is inclusive: exactly kMaxSecretBytes is accepted, one more is
      // refused. A refused write leaves the old secret in place.
      if (!secret || secret->empty() || secret->size() > kMaxSecretBytes) {
        return sink.error("invalid_key", "The secret is missing or too long.");
      }
      std::string& kept = secrets[*slot];
      // Wiped first, because assigning may free the old buffer with the secret still in it. For a
      // new slot this is an empty string.
      wipe(kept);
      kept = *secret;
      return sink.success();
    }
    if (call.method == "delete") {
      auto found = secrets.find(*slot);
      if (found != secrets.end()) {
        wipe(found->second);
        secrets.erase(found);
      }
      // Deleting a slot that holds nothing succeeds as well.
      return sink.success();
    }
    sink.notImplemented();
  }
};

CredentialsTestHost::CredentialsTestHost(BinaryMessenger& hostSide)
    : messenger_(hostSide), state_(std::make_shared<State>()) {
  std::weak_ptr<State> weak = state_;
  MethodChannel(kChannel, messenger_)
      .setMethodCallHandler([weak](const MethodCall& call, std::unique_ptr<MethodResultSink> sink) {
        std::shared_ptr<State> state = weak.lock();
        if (!state) return;
        auto held = state->holding.find(call.method);
        if (held != state->holding.end() && held->second) {
          // MethodResultSink is move-only and std::function wants a copy.
          std::shared_ptr<MethodResultSink> later(std::move(sink));
          // Captures weakly because the queue is part of State: a strong pointer would make State
          // own itself and never be destroyed. The call is copied since the reference ends with
          // the handler.
          state->held.push_back([weak, call, later] {
            if (std::shared_ptr<State> alive = weak.lock()) alive->handle(call, *later);
          });
          return;
        }
        state->handle(call, *sink);
      });
}

CredentialsTestHost::~CredentialsTestHost() { removeHandler(); }

void CredentialsTestHost::answer(const std::string& method, Answer answer) {
  state_->answers[method] = std::move(answer);
}

void CredentialsTestHost::hold(const std::string& method) { state_->holding[method] = true; }

// Ends the hold for every method and answers in order of arrival. The holds are cleared and the
// queue is moved out first, so a call made during the replay is answered directly and cannot
// change the list being walked.
void CredentialsTestHost::release() {
  state_->holding.clear();
  std::vector<std::function<void()>> held = std::exchange(state_->held, {});
  for (auto& answer : held) answer();
}

std::size_t CredentialsTestHost::heldCalls() const { return state_->held.size(); }

void CredentialsTestHost::removeHandler() { MethodChannel(kChannel, messenger_).setMethodCallHandler(nullptr); }

// Bypasses the channel, so the slot name and size are not checked and no call is recorded.
void CredentialsTestHost::store(const std::string& slot, std::string secret) {
  std::string& kept = state_->secrets[slot];
  wipe(kept);
  kept = std::move(secret);
}

// nullopt means the slot is absent, which differs from a stored empty string.
std::optional<std::string> CredentialsTestHost::stored(const std::string& slot) const {
  auto found = state_->secrets.find(slot);
  if (found == state_->secrets.end()) return std::nullopt;
  return found->second;
}

std::vector<CredentialsTestHost::Call> CredentialsTestHost::calls() const { return state_->calls; }

std::vector<CredentialsTestHost::Call> CredentialsTestHost::callsOf(const std::string& method) const {
  std::vector<Call> matching;
  for (const Call& call : state_->calls) {
    if (call.method == method) matching.push_back(call);
  }
  return matching;
}

}  // namespace sorvane::testing_support
