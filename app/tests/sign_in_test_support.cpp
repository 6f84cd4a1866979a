/*
 * Scripts the service's answers and plays the browser's HTTP requests for the sign-in tests. Calls
 * to the fake record their arguments first, may then wait at a gate, and settle their answer only
 * after it opens, so a test can inspect a held call and still change its outcome. The page helpers
 * build on one unredirected request, which browse drives to its end by pumping the loop.
 */
#include "app/tests/sign_in_test_support.h"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

namespace sorvane::testing_support {

namespace {

// Applies separately to the head and the body: 600,000 ms is ten minutes each.
constexpr Millis kStageLimit{600'000};

}  // namespace

void FakeSorvaneApi::release() {
  // Flags drop before any gate opens, so a call started by a resumed one passes straight through.
  // Swapping the list out first keeps the loop valid if resumed code changes gates_.
  holdMe_ = false;
  holdExchange_ = false;
  for (auto& gate : std::exchange(gates_, {})) gate->complete();
}

Task<void> FakeSorvaneApi::gate(bool held) {
  if (!held) co_return;
  // Shared ownership keeps the completer alive in this coroutine after release() lets go of its
  // list.
  auto opened = std::make_shared<Completer<void>>();
  gates_.push_back(opened);
  Completer<void>::Future passing = opened->future();
  co_await passing;
}

Task<Account> FakeSorvaneApi::me(std::string_view token) {
  // Copied before the wait, because the caller's buffer may be gone when the call resumes.
  std::string asked(token);
  meTokens.push_back(asked);
  Task<void> waiting = gate(holdMe_);
  co_await waiting;
  for (const auto& [known, account] : accounts) {
    if (known == asked) co_return account;
  }
  if (meFailure) throw *meFailure;
  throw SorvaneException(SorvaneErrorKind::signedOut, "Please sign in to Sorvane again.");
}

Task<std::optional<AppRelease>> FakeSorvaneApi::latestRelease() {
  throw std::logic_error("latestRelease is not part of these tests");
  // Never reached, but its presence makes this function a coroutine.
  co_return std::nullopt;
}

Task<SignInResult> FakeSorvaneApi::exchangeCode(std::string code, DeviceInfo device, std::string verifier) {
  exchanges.push_back({std::move(code), std::move(device), std::move(verifier)});
  Task<void> waiting = gate(holdExchange_);
  co_await waiting;
  if (exchangeFailure) throw *exchangeFailure;
  co_return exchangeResult;
}

Task<void> FakeSorvaneApi::signOut(std::string_view token) {
  signOutTokens.emplace_back(token);
  if (signOutFailure) throw *signOutFailure;
  co_return;
}

Task<WriteResult> FakeSorvaneApi::write(WritingAction, WriteInputs) {
  throw std::logic_error("write is not part of these tests");
  co_return WriteResult{};
}

void pumpUntil(TestLoop& loop, const std::function<bool()>& done, Millis guard) {
  auto giveUp = std::chrono::steady_clock::now() + guard;
  for (;;) {
    loop.runUntilIdle();
    // Checked before the deadline, so an event seen on the last pass still counts.
    if (done()) return;
    if (std::chrono::steady_clock::now() > giveUp) throw std::runtime_error("the awaited event did not happen");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::optional<std::string> Page::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (http_internal::equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

Task<Page> fetchPage(HttpClient& client, std::string url, std::string method) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.followRedirects = false;
  std::shared_ptr<HttpTransfer> transfer = client.open(std::move(request));
  Task<HttpResponseHead> heading = transfer->head(kStageLimit);
  HttpResponseHead head = co_await heading;
  Task<std::string> reading = transfer->readBody(kStageLimit);
  std::string body = co_await reading;
  co_return Page{head.status, std::move(head.headers), std::move(body)};
}

HttpFields queryOf(const Uri& uri) { return decodeQuery(uri.query().value_or("")); }

std::string queryValueOf(const Uri& uri, std::string_view name) {
  // The first match wins if a name repeats; a missing one throws.
  for (const auto& [key, value] : queryOf(uri)) {
    if (key == name) return value;
  }
  throw std::runtime_error("the URI has no parameter " + std::string(name));
}

std::string callbackUrl(const Uri& connect, std::string_view query, std::string_view path) {
  std::string url = "http://127.0.0.1:" + queryValueOf(connect, "port") + std::string(path);
  if (!query.empty()) url += "?" + std::string(query);
  return url;
}

Page browse(TestLoop& loop, HttpClient& client, const std::string& url, const std::string& method) {
  Task<Page> fetching = fetchPage(client, url, method);
  pumpUntil(loop, [&] { return fetching.done(); });
  return fetching.await_resume();
}

}  // namespace sorvane::testing_support
