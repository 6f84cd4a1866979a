#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/sorvane_api.h"
#include "app/services/uri.h"
#include "base/http_client.h"
#include "base/http_request_reader.h"
#include "base/task.h"
#include "base/testing/test_loop.h"

namespace sorvane::testing_support {

// TEST DOUBLE of the service client for controller tests on the virtual-time
// loop: profiles by token, a configurable exchange, and gates that hold
// answers until the test releases them. Every failure is a SorvaneException,
// as the real client's.
class FakeSorvaneApi final : public SorvaneApi {
 public:
  struct Exchange {
    std::string code;
    DeviceInfo device;
    std::string verifier;
  };

  // Answers of me(): the account for a known token, else `meFailure`, else
  // the 401 a real service sends for an unknown token.
  std::vector<std::pair<std::string, Account>> accounts;
  std::optional<SorvaneException> meFailure;
  std::vector<std::string> meTokens;

  SignInResult exchangeResult{"new-session-token-0123456789abcdef", {"Ada", "ada@example.com", "Desk", std::nullopt}};
  std::optional<SorvaneException> exchangeFailure;
  std::vector<Exchange> exchanges;

  std::optional<SorvaneException> signOutFailure;
  std::vector<std::string> signOutTokens;

  // Held calls wait until release(); calls started before hold() are not.
  void holdMe() { holdMe_ = true; }
  void holdExchange() { holdExchange_ = true; }
  void release();
  std::size_t heldCalls() const { return gates_.size(); }

  Task<Account> me(std::string_view token) override;
  Task<std::optional<AppRelease>> latestRelease() override;
  Task<SignInResult> exchangeCode(std::string code, DeviceInfo device, std::string verifier) override;
  Task<void> signOut(std::string_view token) override;
  Task<WriteResult> write(WritingAction action, WriteInputs inputs) override;

 private:
  Task<void> gate(bool held);

  bool holdMe_ = false;
  bool holdExchange_ = false;
  std::vector<std::shared_ptr<Completer<void>>> gates_;
};

// Runs the test loop, in real time, until `done()` holds: the loopback
// listener and the HTTP client work on threads of their own, which the
// virtual-time loop does not wait for. Virtual time does not move. The
// guard only stops a broken test from hanging; it measures nothing.
void pumpUntil(TestLoop& loop, const std::function<bool()>& done, Millis guard = Millis(30'000));

// What a browser got for one request.
struct Page {
  int status = 0;
  HttpHeaders headers;
  std::string body;
  std::optional<std::string> header(std::string_view name) const;
};

// One request as a browser sends it, redirects not followed. Stage limits
// are generous: on the test loop they are virtual time, which only moves
// when a test advances it.
Task<Page> fetchPage(HttpClient& client, std::string url, std::string method = "GET");

// The query parameters of a URI, decoded.
HttpFields queryOf(const Uri& uri);
std::string queryValueOf(const Uri& uri, std::string_view name);

// The loopback callback of the attempt whose connect page is `connect`,
// with `query` ("state=...&code=...") as given.
std::string callbackUrl(const Uri& connect, std::string_view query, std::string_view path = "/callback");

// Plays the browser on the test loop: GETs `url` and returns the page.
Page browse(TestLoop& loop, HttpClient& client, const std::string& url, const std::string& method = "GET");

}  // namespace sorvane::testing_support
