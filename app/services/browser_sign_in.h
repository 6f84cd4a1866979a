#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/sorvane_api.h"
#include "app/services/uri.h"
#include "base/event_loop.h"
#include "base/http_request_reader.h"
#include "base/task.h"

namespace sorvane {

// Opens a web page in the user's browser; true when it was handed over.
using OpenUrl = std::function<Task<bool>(const Uri&)>;

// `n` bytes from the secure random source, base64url-encoded without "=".
std::string randomToken(std::size_t n);

// The S256 proof-key challenge: unpadded base64url of SHA-256(verifier).
std::string challengeFor(std::string_view verifier);

// The service's connect page for one attempt: "app/connect" under `baseUri`
// with "challenge", "state", "port", "device" and "name", in that order.
Uri connectUriFor(const Uri& baseUri, std::string_view challenge, std::string_view state, std::uint16_t port,
                  const DeviceInfo& device);

// `path` resolved against `baseUri` as a relative reference.
Uri resolveServicePath(const Uri& baseUri, std::string_view path);

// What the loopback listener answers to one request, and whether that
// request is the browser coming back for this attempt.
struct CallbackOutcome {
  HttpResponse response;
  bool valid = false;
};
CallbackOutcome answerCallback(const ReceivedRequest& request, std::string_view state);

// One browser sign-in at a time: the authorization-code flow with a proof
// key (RFC 7636, S256), bound to a random state, with the browser coming
// back to a private listener on 127.0.0.1. Loop thread only.
//
// The object may be destroyed while an attempt is still running: the
// attempt then ends as if cancelled, and `api` need only outlive that.
class BrowserSignIn {
 public:
  static constexpr Millis kDefaultTimeout{300'000};

  // `baseUri` is the API's base, also the base of the connect page.
  BrowserSignIn(SorvaneApi& api, Uri baseUri, OpenUrl openUrl, Millis timeout = kDefaultTimeout);
  BrowserSignIn(HttpSorvaneApi& api, OpenUrl openUrl, Millis timeout = kDefaultTimeout);
  ~BrowserSignIn();
  BrowserSignIn(const BrowserSignIn&) = delete;
  BrowserSignIn& operator=(const BrowserSignIn&) = delete;

  // Fails with SorvaneException (network, timeout, cancelled, or the
  // exchange's failure), or with a local failure such as the listener's
  // std::system_error unchanged. Starting a run ends any earlier attempt.
  Task<SignInResult> run(DeviceInfo device);
  // Ends the current attempt, if any: its run fails with "Sign-in cancelled."
  Task<void> cancel();
  // Starts cancel() without waiting.
  void dispose();

  // The connect URI of the latest attempt; kept after the attempt ends.
  const std::optional<Uri>& lastUrl() const;
  // Whether an attempt's listener is open.
  bool hasServer() const;
  Millis timeout() const;

 private:
  struct Shared;
  static Task<SignInResult> runAttempt(std::shared_ptr<Shared> shared, DeviceInfo device);

  std::shared_ptr<Shared> shared_;
};

}  // namespace sorvane
