#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/services/enum_names.h"
#include "app/services/uri.h"
#include "app/services/writing_catalog.h"
#include "base/cancel_token.h"
#include "base/event_loop.h"
#include "base/json.h"
#include "base/task.h"

namespace sorvane {

// Kept out of this header so that its users need not see the HTTP layer.
class HttpClient;

// What went wrong with a service call; callers branch on it.
enum class SorvaneErrorKind {
  signedOut,      // 401: the sign-in is no longer accepted
  tooLong,        // 413
  badRequest,     // any other refusal below 500
  invalidCode,    // 400 "invalid_code"
  blocked,        // 403 "blocked"
  fairUse,        // 429 "fair_use"
  rateLimited,    // any other 429
  unavailable,    // 503
  server,         // any other 500 or more; an unreadable success answer; a sign-in without a token
  network,        // unreachable service, failed connection, other local failures
  timeout,        // a stage ran out of time
  cancelled,      // the caller cancelled
  emptyResponse,  // a write request came back without any text
};

struct SorvaneErrorKindEntry {
  SorvaneErrorKind member;
  std::string_view name;
};

template <>
struct EnumTable<SorvaneErrorKind> {
  using K = SorvaneErrorKind;
  static constexpr std::array<SorvaneErrorKindEntry, 13> entries{{
      {K::signedOut, "signedOut"},
      {K::tooLong, "tooLong"},
      {K::badRequest, "badRequest"},
      {K::invalidCode, "invalidCode"},
      {K::blocked, "blocked"},
      {K::fairUse, "fairUse"},
      {K::rateLimited, "rateLimited"},
      {K::unavailable, "unavailable"},
      {K::server, "server"},
      {K::network, "network"},
      {K::timeout, "timeout"},
      {K::cancelled, "cancelled"},
      {K::emptyResponse, "emptyResponse"},
  }};
};

// The one failure type of the service client and of the sign-in. `message`
// is worded for the user and shown as it is; what() adds the kind for logs
// of programming errors: "SorvaneException(<kind>): <message>".
class SorvaneException : public std::runtime_error {
 public:
  SorvaneException(SorvaneErrorKind kind, std::string message);

  SorvaneErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }

 private:
  SorvaneErrorKind kind_;
  std::string message_;
};

// The signed-in user as the service describes it.
struct Account {
  std::string name{};
  std::string email{};
  std::optional<std::string> computerName{};  // this computer's name at the service
  std::optional<Uri> dashboard{};             // the user's account page on the web
};

struct SignInResult {
  std::string token;  // the session token: a secret, never logged
  Account account;
};

// The newest published version.
struct AppRelease {
  std::string version;
  Uri url;  // the installer or a download page
  std::optional<std::string> notes{};
  std::optional<std::uint64_t> size{};  // bytes, at least 1
  std::optional<std::string> sha256{};  // 64 lower-case hexadecimal digits
};

// Describes this computer to the service when a sign-in code is exchanged.
struct DeviceInfo {
  std::string id;  // the settings' device ID
  std::string name;
  std::string os;
  std::string appVersion;
};

// The named inputs of a write request. `token` is read only until the call
// first suspends, so the caller's copy need not outlive the call; it is
// never stored.
struct WriteInputs {
  std::string_view text{};
  std::string_view token{};
  std::optional<Tone> tone{};
  std::optional<std::string> language{};
  std::optional<CreateOptions> options{};
  // Shared so that the caller can drop its copy at any time; while the
  // request is in flight the token's request is this call's abort.
  std::shared_ptr<CancelToken> cancelToken{};
};

// The service client as its callers see it, so that controllers can be
// tested against a stand-in. Every failure is a SorvaneException.
class SorvaneApi {
 public:
  virtual ~SorvaneApi() = default;

  // The token arguments are read only until the call first suspends.
  virtual Task<Account> me(std::string_view token) = 0;
  // None when nothing is published or the answer is not a usable release.
  virtual Task<std::optional<AppRelease>> latestRelease() = 0;
  virtual Task<SignInResult> exchangeCode(std::string code, DeviceInfo device, std::string verifier) = 0;
  // The answer is ignored.
  virtual Task<void> signOut(std::string_view token) = 0;
  virtual Task<WriteResult> write(WritingAction action, WriteInputs inputs) = 0;
};

// Where a redirect from the URL `from` to `location` (a Location header,
// absolute or relative) leads when it stays within the same origin (scheme,
// host and port); none otherwise.
std::optional<std::string> redirectTargetWithinOrigin(const std::string& from, std::string_view location);

// The longest answer the client reads; real answers are a few kilobytes, so
// anything longer is refused as an answer the app does not understand.
inline constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024;

// The client of the service's JSON API. One request per call, nothing
// retried; several calls may be in flight at once on the shared HTTP client.
// Loop thread only.
class HttpSorvaneApi final : public SorvaneApi {
 public:
  static constexpr Millis kDefaultTimeout{45'000};

  // `baseUri` is the service's origin with a path ending in "/"; service
  // paths resolve under it. `client` is the process's HTTP client and must
  // outlive this object. `timeout` limits each stage of a request: the
  // response head, then the whole body.
  HttpSorvaneApi(Uri baseUri, HttpClient& client, Millis timeout = kDefaultTimeout);

  const Uri& baseUri() const { return baseUri_; }
  Millis timeout() const { return timeout_; }

  Task<Account> me(std::string_view token) override;
  Task<std::optional<AppRelease>> latestRelease() override;
  Task<SignInResult> exchangeCode(std::string code, DeviceInfo device, std::string verifier) override;
  Task<void> signOut(std::string_view token) override;
  Task<WriteResult> write(WritingAction action, WriteInputs inputs) override;

 private:
  // The transport: gives the answer's JSON object, or an empty object for
  // 204 and, with `allowNull`, for an answer without one. `token` and
  // `body` are used before the first suspension only.
  Task<Json> send(std::string_view method, std::string_view path, std::optional<std::string_view> token,
                  const Json* body, std::shared_ptr<CancelToken> cancelToken, bool allowNull = false);

  std::string urlFor(std::string_view path) const;

  Uri baseUri_;
  HttpClient* client_;
  Millis timeout_;
};

// The pieces of the client that read and word answers, kept pure so that
// they are tested without a network.

// The parsed text when it is a JSON object; none for any other JSON value
// and for text that is not JSON.
std::optional<Json> tryDecode(std::string_view text);

// The exception for a refusal with `status` and the decoded answer.
SorvaneException errorFor(int status, const std::optional<Json>& decoded);

// White space runs become one space and the ends are trimmed; beyond 240
// characters the text is cut there and "…" added. Characters are Unicode
// code points, so no character is ever split.
std::string clip(std::string_view text);

Account readAccount(const Json& object);
// Fails with `server` when there is no token or no account object.
SignInResult readSignIn(const Json& object);
std::optional<AppRelease> readRelease(const Json& object);
// Fails with `emptyResponse` when neither a result nor a reply came back.
WriteResult readWriteResult(const Json& object);

}  // namespace sorvane
