/*
 * Answers the service calls of a test from scripts. An operation records its arguments and takes
 * the next step of its script in the call itself, and only the coroutine it returns waits. A plain
 * step ends after one pass through the loop, while a held one waits on a completer shared with the
 * test's HeldCall.
 */
#include "app/tests/fake_sorvane_api.h"

#include <coroutine>
#include <stdexcept>
#include <type_traits>

#include "base/event_loop.h"

namespace sorvane::testing_support {

namespace {

// Resumes the awaiting coroutine through the current loop.
struct ThroughLoop {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const {
    EventLoop::current().post([h] { h.resume(); });
  }
  void await_resume() const noexcept {}
};

// Internal linkage keeps these coroutines out of COMDAT sections; see take().
template <class T, class Value>
Task<T> settleLater(std::optional<Value> value, std::exception_ptr error, std::shared_ptr<CancelToken> token) {
  // A token cancelled beforehand wins over the scripted value or error, and the step is used up
  // all the same.
  if (token && token->cancelled()) throw cancelledError();
  co_await ThroughLoop{};
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) co_return std::move(*value);
}

template <class T>
Task<T> waitFor(std::shared_ptr<fake_detail::HeldState<T>> state, std::shared_ptr<CancelToken> token) {
  state->called = true;
  state->cancelToken = token;
  // Made before the cancel request is set, because both the request and HeldCall complete the call
  // through it.
  state->completer.emplace();
  if (state->honoursCancel && token) {
    if (token->cancelled()) {
      state->settled = true;
      state->cancelled = true;
      throw cancelledError();
    }
    // The state keeps the token, so a strong pointer in the token's request would tie the two in a
    // cycle.
    std::weak_ptr<fake_detail::HeldState<T>> weak = state;
    auto abort = [weak] {
      auto locked = weak.lock();
      // HeldCall may have settled the call before the coroutine resumes and clears the request; a
      // cancel in between must not complete it twice.
      if (!locked || locked->settled) return;
      locked->settled = true;
      locked->cancelled = true;
      locked->completer->completeError(std::make_exception_ptr(cancelledError()));
    };
    token->setRequest(std::move(abort));
  }
  typename Completer<T>::Future future = state->completer->future();
  if constexpr (std::is_void_v<T>) {
    co_await future;
    if (token) token->clearRequest();
  } else {
    T value = co_await future;
    if (token) token->clearRequest();
    co_return value;
  }
}

}  // namespace

template <class T>
Task<T> CallScript<T>::take(std::shared_ptr<CancelToken> token) {
  // The error travels in the task, so it surfaces where the caller awaits and not at the call.
  if (steps_.empty()) {
    return settleLater<T, Value>(
        std::nullopt, std::make_exception_ptr(std::logic_error("FakeSorvaneApi: no answer scripted for this call")),
        nullptr);
  }
  Step step = std::move(steps_.front());
  steps_.pop_front();
  if (step.held) return waitFor<T>(std::move(step.held), std::move(token));
  return settleLater<T, Value>(std::move(step.value), std::move(step.error), std::move(token));
}

// These match the extern templates of the header; an operation with a new result type needs both.
template class CallScript<Account>;
template class CallScript<std::optional<AppRelease>>;
template class CallScript<SignInResult>;
template class CallScript<void>;
template class CallScript<WriteResult>;

Json WriteCall::body() const { return writeRequestBody(action, text, tone, language, options); }

Task<Account> FakeSorvaneApi::me(std::string_view token) {
  meTokens.emplace_back(token);
  return meScript.take(nullptr);
}

Task<std::optional<AppRelease>> FakeSorvaneApi::latestRelease() {
  ++latestReleaseCalls;
  return latestReleaseScript.take(nullptr);
}

Task<SignInResult> FakeSorvaneApi::exchangeCode(std::string code, DeviceInfo device, std::string verifier) {
  exchangeCalls.push_back({std::move(code), std::move(device), std::move(verifier)});
  return exchangeCodeScript.take(nullptr);
}

Task<void> FakeSorvaneApi::signOut(std::string_view token) {
  signOutTokens.emplace_back(token);
  return signOutScript.take(nullptr);
}

Task<WriteResult> FakeSorvaneApi::write(WritingAction action, WriteInputs inputs) {
  writes.push_back(WriteCall{action, std::string(inputs.text), std::string(inputs.token), inputs.tone, inputs.language,
                             inputs.options, inputs.cancelToken});
  // The record above holds its own copy of the token, so this one can be moved.
  return writeScript.take(std::move(inputs.cancelToken));
}

WriteResult resultOf(std::string text) { return WriteResult{.result = std::move(text)}; }

WriteResult repliesOf(std::vector<std::string> replies) { return WriteResult{.replies = std::move(replies)}; }

}  // namespace sorvane::testing_support
