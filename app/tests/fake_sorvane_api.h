#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/services/sorvane_api.h"
#include "base/cancel_token.h"
#include "base/json.h"
#include "base/task.h"

namespace sorvane::testing_support {

inline constexpr char kRequestCancelledMessage[] = "Request cancelled.";

namespace fake_detail {

template <class T>
struct HeldState {
  bool honoursCancel = true;
  bool called = false;
  bool settled = false;
  bool cancelled = false;  // ended through its cancel token
  std::shared_ptr<CancelToken> cancelToken;
  std::optional<Completer<T>> completer;
};

}  // namespace fake_detail

// A call of the fake that the test ends when it wants to. While the call
// waits, cancelling its CancelToken fails it at once with kind `cancelled`
// ("Request cancelled."), as the real client aborts its transfer; a call
// held with `honoursCancel` false ignores the token and ends only when the
// test says so, like an answer that was already on its way.
template <class T>
class HeldCall {
 public:
  explicit HeldCall(std::shared_ptr<fake_detail::HeldState<T>> state) : state_(std::move(state)) {}

  // A call has taken this step and is waiting.
  bool waiting() const { return state_->called && !state_->settled; }
  bool called() const { return state_->called; }
  bool settled() const { return state_->settled; }
  // The call ended through its cancel token.
  bool cancelled() const { return state_->cancelled; }
  const std::shared_ptr<CancelToken>& cancelToken() const { return state_->cancelToken; }

  template <class... U>
  void answer(U&&... value) {
    settle();
    state_->completer->complete(std::forward<U>(value)...);
  }
  void fail(std::exception_ptr error) {
    settle();
    state_->completer->completeError(std::move(error));
  }
  void fail(const SorvaneException& error) { fail(std::make_exception_ptr(error)); }

 private:
  void settle() {
    if (!state_->called) throw std::logic_error("HeldCall: no call is waiting yet");
    if (state_->settled) throw std::logic_error("HeldCall: already settled");
    state_->settled = true;
  }

  std::shared_ptr<fake_detail::HeldState<T>> state_;
};

// The answers of one operation of the fake, taken in the order they were
// scripted. Every call suspends at least once and resumes through the
// loop, as the real client does. A call with nothing scripted fails with a
// std::logic_error, so a test never passes by accident on a default.
template <class T>
class CallScript {
 public:
  struct HoldOptions {
    bool honoursCancel = true;
  };

  // The next call succeeds with `value`.
  template <class... U>
  void answer(U&&... value) {
    Step step;
    if constexpr (std::is_void_v<T>) {
      static_assert(sizeof...(U) == 0);
      step.value.emplace();
    } else {
      step.value.emplace(std::forward<U>(value)...);
    }
    steps_.push_back(std::move(step));
  }
  // The next call fails with `error`.
  void fail(std::exception_ptr error) {
    Step step;
    step.error = std::move(error);
    steps_.push_back(std::move(step));
  }
  void fail(const SorvaneException& error) { fail(std::make_exception_ptr(error)); }
  // The next call waits until the test ends it.
  HeldCall<T> hold(HoldOptions options) {
    auto state = std::make_shared<fake_detail::HeldState<T>>();
    state->honoursCancel = options.honoursCancel;
    Step step;
    step.held = state;
    steps_.push_back(std::move(step));
    return HeldCall<T>(std::move(state));
  }
  HeldCall<T> hold() { return hold(HoldOptions{}); }

  std::size_t pending() const { return steps_.size(); }

  // Used by the fake: runs the next scripted step. Defined for the types of
  // the SorvaneApi operations only; the coroutines behind it stay out of
  // this header because clang 14 with UBSan and debug info cannot emit
  // inline or template coroutines ("Cannot represent a difference across
  // sections").
  Task<T> take(std::shared_ptr<CancelToken> token);

 private:
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  // Exactly one of the three is set.
  struct Step {
    std::optional<Value> value{};
    std::exception_ptr error{};
    std::shared_ptr<fake_detail::HeldState<T>> held{};
  };

  std::deque<Step> steps_;
};

extern template class CallScript<Account>;
extern template class CallScript<std::optional<AppRelease>>;
extern template class CallScript<SignInResult>;
extern template class CallScript<void>;
extern template class CallScript<WriteResult>;

inline SorvaneException cancelledError() {
  return SorvaneException(SorvaneErrorKind::cancelled, kRequestCancelledMessage);
}

// One write request as the fake received it.
struct WriteCall {
  WritingAction action;
  std::string text;
  std::string token;
  std::optional<Tone> tone;
  std::optional<std::string> language;
  std::optional<CreateOptions> options;
  std::shared_ptr<CancelToken> cancelToken;

  // The body the real client would send for this call.
  Json body() const;
};

// A scripted stand-in for the service client: each operation answers from
// its own script and records what it was asked. Loop thread only.
class FakeSorvaneApi final : public SorvaneApi {
 public:
  CallScript<Account> meScript;
  CallScript<std::optional<AppRelease>> latestReleaseScript;
  CallScript<SignInResult> exchangeCodeScript;
  CallScript<void> signOutScript;
  CallScript<WriteResult> writeScript;

  struct ExchangeCall {
    std::string code;
    DeviceInfo device;
    std::string verifier;
  };

  std::vector<std::string> meTokens;
  int latestReleaseCalls = 0;
  std::vector<ExchangeCall> exchangeCalls;
  std::vector<std::string> signOutTokens;
  std::vector<WriteCall> writes;

  Task<Account> me(std::string_view token) override;
  Task<std::optional<AppRelease>> latestRelease() override;
  Task<SignInResult> exchangeCode(std::string code, DeviceInfo device, std::string verifier) override;
  Task<void> signOut(std::string_view token) override;
  Task<WriteResult> write(WritingAction action, WriteInputs inputs) override;
};

// A write answer with a result text.
WriteResult resultOf(std::string text);
// A write answer with reply ideas only.
WriteResult repliesOf(std::vector<std::string> replies);

}  // namespace sorvane::testing_support
