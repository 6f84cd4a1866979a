/*
 * Answers the "tolvik/protect" channel in tests with a reversible change of the bytes. The
 * constructor registers a handler that either queues a call or passes it to State::handle, which
 * checks the arguments, picks the answer and runs State::protect or State::unprotect. Settings,
 * counters and queued calls all live in State, so a held call is checked, counted and answered
 * only when releaseHeld hands it over. protectBytes and unprotectBytes run the same two transforms
 * directly and touch neither the counters nor the chosen answers.
 */
#include "app/tests/protect_test_host.h"

#include <algorithm>
#include <utility>

#include "base/method_channel.h"
#include "base/secure_buffer.h"

namespace sorvane::testing_support {

namespace {

constexpr char kChannel[] = "tolvik/protect";
// XOR with a fixed byte undoes itself, so flip serves both directions: 0x41 becomes 0x1B, and 0x1B
// becomes 0x41 again.
constexpr std::uint8_t kXor = 0x5A;
// 64 * 1024 * 1024 bytes. Input of exactly this size is still accepted; one byte more gets
// "bad_args".
constexpr std::size_t kMaxInput = 67'108'864;

std::uint8_t flip(std::uint8_t b) { return b ^ kXor; }

}  // namespace

struct ProtectTestHost::State {
  std::string marker;
  Answer protectAnswer = Answer::transform;
  Answer unprotectAnswer = Answer::transform;
  int refusalsLeft = 0;
  int protectCalls = 0;
  int unprotectCalls = 0;
  std::vector<std::string> protectedInputs;
  bool holding = false;
  std::vector<std::pair<MethodCall, std::unique_ptr<MethodResultSink>>> held;

  // The blob is the marker followed by the flipped bytes. With the account "alice" the marker has
  // 32 bytes, so 10 bytes of input give a blob of 42, and empty input gives the marker alone.
  std::vector<std::uint8_t> protect(std::span<const std::uint8_t> plain) const {
    std::vector<std::uint8_t> blob(marker.size() + plain.size());
    std::copy(marker.begin(), marker.end(), blob.begin());
    std::transform(plain.begin(), plain.end(), blob.begin() + static_cast<std::ptrdiff_t>(marker.size()), flip);
    return blob;
  }

  std::optional<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) const {
    // The size test must come first, because std::equal reads as many bytes from the blob as the
    // marker has.
    if (blob.size() < marker.size() || !std::equal(marker.begin(), marker.end(), blob.begin())) return std::nullopt;
    std::span<const std::uint8_t> sealed = blob.subspan(marker.size());
    std::vector<std::uint8_t> plain(sealed.size());
    std::transform(sealed.begin(), sealed.end(), plain.begin(), flip);
    return plain;
  }

  void handle(const MethodCall& call, MethodResultSink& sink) {
    bool isProtect = call.method == "protect";
    if (!isProtect && call.method != "unprotect") return sink.notImplemented();
    const EncodableValue* data = call.arguments.find("data");
    const std::vector<std::uint8_t>* bytes = data ? data->asBytes() : nullptr;
    // Such a call leaves before the counters, so it is not counted and does not use up a refusal.
    if (!bytes || bytes->size() > kMaxInput) return sink.error("bad_args", "data is required");

    Answer answer = isProtect ? protectAnswer : unprotectAnswer;
    if (isProtect) {
      ++protectCalls;
      // A pending refusal outranks the answer set by answerProtect and is used up by one handled
      // call.
      if (refusalsLeft > 0) {
        --refusalsLeft;
        answer = Answer::refuse;
      }
    } else {
      ++unprotectCalls;
    }
    const char* failedCode = isProtect ? "protect_failed" : "unprotect_failed";
    switch (answer) {
      case Answer::refuse:
        return sink.error(failedCode, "Windows couldn't process the data.", EncodableValue(kWindowsErrorDetails));
      case Answer::nothing:
        return sink.success();
      case Answer::notImplemented:
        return sink.notImplemented();
      case Answer::text:
        return sink.success(EncodableValue("not bytes"));
      case Answer::transform:
        break;
    }
    if (isProtect) {
      protectedInputs.emplace_back(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      return sink.success(EncodableValue(protect(*bytes)));
    }
    std::optional<std::vector<std::uint8_t>> plain = unprotect(*bytes);
    if (!plain)
      return sink.error(failedCode, "Windows couldn't process the data.", EncodableValue(kWindowsErrorDetails));
    sink.success(EncodableValue(*plain));
    // Has to follow the reply, which is built from these bytes.
    wipe(*plain);
  }
};

ProtectTestHost::ProtectTestHost(BinaryMessenger& hostSide, std::string account)
    : messenger_(hostSide), state_(std::make_shared<State>()) {
  // The closing newline ends the account name, so a blob made for "alice" does not match the
  // marker of an account "al".
  state_->marker = "TEST-DOUBLE-NOT-ENCRYPTED/" + account + "\n";
  // The handler holds the state weakly, so a handler still registered cannot keep it alive; a call
  // that finds the state gone returns at once.
  std::weak_ptr<State> weak = state_;
  MethodChannel(kChannel, messenger_)
      .setMethodCallHandler([weak](const MethodCall& call, std::unique_ptr<MethodResultSink> sink) {
        std::shared_ptr<State> state = weak.lock();
        if (!state) return;
        if (state->holding) {
          state->held.emplace_back(call, std::move(sink));
          return;
        }
        state->handle(call, *sink);
      });
}

ProtectTestHost::~ProtectTestHost() { removeHandler(); }

void ProtectTestHost::answerProtect(Answer answer) { state_->protectAnswer = answer; }
void ProtectTestHost::answerUnprotect(Answer answer) { state_->unprotectAnswer = answer; }
void ProtectTestHost::refuseNextProtects(int count) { state_->refusalsLeft = count; }
void ProtectTestHost::holdCalls() { state_->holding = true; }

void ProtectTestHost::releaseHeld() {
  state_->holding = false;
  // The queue is moved out before anything is answered, so a call arriving during an answer cannot
  // change the vector being walked.
  auto held = std::exchange(state_->held, {});
  for (auto& [call, sink] : held) state_->handle(call, *sink);
}

std::size_t ProtectTestHost::heldCalls() const { return state_->held.size(); }

// The constructor's channel object was a temporary, so removal goes through a new one of the same
// name. Calls already held stay queued, and releaseHeld can still answer them.
void ProtectTestHost::removeHandler() { MethodChannel(kChannel, messenger_).setMethodCallHandler(nullptr); }

std::vector<std::uint8_t> ProtectTestHost::protectBytes(std::string_view plain) const {
  return state_->protect(std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
}

std::optional<std::string> ProtectTestHost::unprotectBytes(std::span<const std::uint8_t> blob) const {
  std::optional<std::vector<std::uint8_t>> plain = state_->unprotect(blob);
  if (!plain) return std::nullopt;
  return std::string(plain->begin(), plain->end());
}

int ProtectTestHost::protectCalls() const { return state_->protectCalls; }
int ProtectTestHost::unprotectCalls() const { return state_->unprotectCalls; }
std::vector<std::string> ProtectTestHost::protectedInputs() const { return state_->protectedInputs; }

}  // namespace sorvane::testing_support
