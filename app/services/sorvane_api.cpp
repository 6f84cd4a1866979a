/*
 * Talks to the Sorvane web service over HTTP and turns its JSON answers into typed results. Each
 * endpoint method builds its arguments, passes them through send() and hands the decoded object to
 * a reader function. send() adds the headers, follows redirects within the service's origin,
 * connects the caller's cancel token to the transfer and turns failures into SorvaneException with
 * a message for the user. Secrets are copied as seldom as possible and wiped in place, so the
 * order of reserving, copying and wiping matters throughout.
 */
#include "app/services/sorvane_api.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include "app/services/app_info.h"
#include "app/services/unicode_text.h"
#include "base/http_client.h"
#include "base/secure_buffer.h"
#include "base/utf.h"

namespace sorvane {

namespace {

// Counted in UTF-8 characters, not bytes. The ellipsis that marks a cut comes on top, so a clipped
// message can have 241.
constexpr std::size_t kClipLength = 240;

constexpr const char* kCancelled = "Request cancelled.";
constexpr const char* kTooSlow = "Sorvane took too long to answer. Try again.";
constexpr const char* kUnreachable = "Couldn't reach Sorvane. Check your internet connection and try again.";
constexpr const char* kLocalFailure = "Something went wrong while contacting Sorvane. Try again.";
constexpr const char* kUnreadable = "Sorvane's server sent an answer the app didn't understand.";
constexpr const char* kSignInUnfinished = "Signing in didn't finish. Please try again.";
constexpr const char* kNoSuggestion = "No suggestion came back this time. Try again.";
constexpr const char* kUnusableText = "Sorvane couldn't use this text. Try different text.";

// The fallback wording when the server sent no usable message. Kinds without a case of their own,
// such as blocked or badRequest, show the status: 404 gives "Sorvane couldn't do that (error
// 404)."
std::string defaultMessage(SorvaneErrorKind kind, int status) {
  switch (kind) {
    case SorvaneErrorKind::signedOut:
      return "Please sign in to Sorvane again.";
    case SorvaneErrorKind::rateLimited:
      return "Too many requests. Wait a moment and try again.";
    case SorvaneErrorKind::unavailable:
      return "Sorvane is not available right now. Try again shortly.";
    case SorvaneErrorKind::server:
      return "Sorvane is having trouble right now. Try again shortly.";
    case SorvaneErrorKind::tooLong:
      return "This text is too long for Sorvane. Try a shorter part.";
    default:
      return "Sorvane couldn't do that (error " + std::to_string(status) + ").";
  }
}

// The status decides first and the code refines it. A missing code equals no string, so a bare 403
// falls through to badRequest, as do 404 and 422, while 500 or 502 become server. A 429 is
// rateLimited unless the code is "fair_use".
SorvaneErrorKind kindFor(int status, const std::optional<std::string>& code) {
  if (status == 401) return SorvaneErrorKind::signedOut;
  if (status == 403 && code == "blocked") return SorvaneErrorKind::blocked;
  if (status == 400 && code == "invalid_code") return SorvaneErrorKind::invalidCode;
  if (status == 413) return SorvaneErrorKind::tooLong;
  if (status == 429) return code == "fair_use" ? SorvaneErrorKind::fairUse : SorvaneErrorKind::rateLimited;
  if (status == 503) return SorvaneErrorKind::unavailable;
  return status < 500 ? SorvaneErrorKind::badRequest : SorvaneErrorKind::server;
}

// Bytes of the UTF-8 sequence that starts with `lead`; a stray byte counts
// as a character of its own so that nothing is ever dropped.
std::size_t sequenceLength(unsigned char lead) {
  // Bytes that cannot start a sequence count as 1: continuation bytes 0x80 to 0xBF, the overlong
  // leads 0xC0 and 0xC1, and 0xF5 upwards, which reach the next test and fail its upper bound.
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// The same white space that trimWhitespace() removes, so that a message
// that is not blank after trimming is never clipped to nothing.
bool isSpaceAt(std::string_view text, std::size_t at, std::size_t length) {
  std::string_view piece = text.substr(at, length);
  return !piece.empty() && trimWhitespace(piece).empty();
}

// A SHA-256 digest is 32 bytes, hence 64 hex digits. Both cases are accepted here; readRelease()
// lowers them afterwards.
bool isHexDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::string toLowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A trimmed text member that is not blank, or none.
std::optional<std::string> trimmedText(const Json& object, std::string_view key) {
  std::optional<std::string> text = stringMember(object, key);
  if (!text) return std::nullopt;
  std::string_view trimmed = trimWhitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  // Copied out because the trimmed view points into the local string, which ends with this
  // function.
  return std::string(trimmed);
}

// Zeroes a string that may carry a secret (a response body with a session
// token) however the scope is left.
class WipedOnExit {
 public:
  // Holds a reference, so the guard must be declared after the string it wipes; it is then
  // destroyed first, while the string still exists.
  explicit WipedOnExit(std::string& text) : text_(text) {}
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;
  ~WipedOnExit() { wipe(text_); }

 private:
  std::string& text_;
};

// Header values are wiped but their names, the method and the URL stay, so nothing secret may be
// put into the URL.
void wipeRequest(HttpRequest& request) {
  wipe(request.body);
  for (auto& [name, value] : request.headers) wipe(value);
}

// The request is kept for redirects; it holds the token and the body.
class WipedRequestOnExit {
 public:
  explicit WipedRequestOnExit(HttpRequest& request) : request_(request) {}
  WipedRequestOnExit(const WipedRequestOnExit&) = delete;
  WipedRequestOnExit& operator=(const WipedRequestOnExit&) = delete;
  ~WipedRequestOnExit() { wipeRequest(request_); }

 private:
  HttpRequest& request_;
};

// Leaves no abort hook behind in the caller's token, whichever way the
// request ends.
class RequestRecord {
 public:
  explicit RequestRecord(CancelToken* token) : token_(token) {}
  RequestRecord(const RequestRecord&) = delete;
  RequestRecord& operator=(const RequestRecord&) = delete;
  ~RequestRecord() {
    // The hook must not stay behind once the request has ended, or a later cancel on the same
    // token would act on a request that is over. A null token means the call cannot be cancelled.
    if (token_) token_->clearRequest();
  }

 private:
  CancelToken* token_;
};

// Redirects an API call follows, all within the service's own origin.
constexpr int kMaxRedirects = 5;

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::uint16_t effectivePort(const Uri& uri) {
  if (uri.port()) return *uri.port();
  return uri.scheme() == "https" ? 443 : 80;
}

}  // namespace

// A redirect to another origin could carry a sign-in code, a verifier or a
// text to a host the app never chose, and one from https to http would send
// them in the clear.
std::optional<std::string> redirectTargetWithinOrigin(const std::string& from, std::string_view location) {
  // Resolves the Location value against the current URL and returns none unless scheme, host and
  // effective port all match. The fragment is cut off first, as it is not part of what is sent to
  // a server.
  std::optional<Uri> base = Uri::parse(from);
  if (!base || location.empty()) return std::nullopt;
  location = location.substr(0, location.find('#'));
  std::string origin = base->scheme() + "://" + base->host();
  if (base->port()) origin += ":" + std::to_string(*base->port());
  std::string target;
  if (location.starts_with("//")) {
    target = base->scheme() + ":" + std::string(location);
  } else if (location.starts_with('/')) {
    // A path from the root keeps the origin and replaces the whole path. The "//" test has to come
    // before this one, since "//other/x" names a host and would otherwise be taken for a path.
    target = origin + std::string(location);
  } else if (location.find(':') != std::string_view::npos && location.find(':') < location.find_first_of("/?")) {
    // A colon before the first slash or question mark ends a scheme, so this is an absolute URL.
    // In "a/b:c" the colon comes later, and the text is treated as a relative path.
    target = std::string(location);
  } else {
    const std::string& path = base->path();
    // A relative path replaces what follows the last slash: from "/api/v1/me", the location "you"
    // leads to "/api/v1/you".
    target = origin + path.substr(0, path.rfind('/') + 1) + std::string(location);
  }
  std::optional<Uri> next = Uri::parse(target);
  // Checked on the parsed result rather than on the location text, so every form above passes the
  // same test. User info is refused even when the host matches.
  if (!next || !next->hasAuthority() || next->userInfo() || next->scheme() != base->scheme() ||
      next->host() != base->host() || effectivePort(*next) != effectivePort(*base)) {
    return std::nullopt;
  }
  return target;
}

namespace {

// Wipes the string inside the JSON object itself, not a copy. find() is used because operator[]
// would insert a missing key; a missing or non-string member is left alone.
void wipeStringMember(Json& object, const char* key) {
  auto it = object.find(key);
  if (it != object.end() && it->is_string()) wipe(it->get_ref<std::string&>());
}

}  // namespace

// The base class is initialized first and still reads the message, so it may be moved only in the
// last initializer.
SorvaneException::SorvaneException(SorvaneErrorKind kind, std::string message)
    : std::runtime_error("SorvaneException(" + std::string(memberName(kind)) + "): " + message),
      kind_(kind),
      message_(std::move(message)) {}

// Arrays, numbers and a bare null are valid JSON but give none here, so that callers can look up
// members without checking the type again.
std::optional<Json> tryDecode(std::string_view text) {
  std::optional<Json> value = parseJson(text);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

SorvaneException errorFor(int status, const std::optional<Json>& decoded) {
  const Json* error = decoded ? objectMember(*decoded, "error") : nullptr;
  std::optional<std::string> code = error ? stringMember(*error, "code") : std::nullopt;
  std::optional<std::string> message = error ? stringMember(*error, "message") : std::nullopt;

  SorvaneErrorKind kind = kindFor(status, code);
  // A 422 gets the fixed text even if the server sent a message. For other statuses a message that
  // is not blank wins over the default, after clipping.
  if (kind == SorvaneErrorKind::badRequest && status == 422) return SorvaneException(kind, kUnusableText);
  if (message && !trimWhitespace(*message).empty()) return SorvaneException(kind, clip(*message));
  return SorvaneException(kind, defaultMessage(kind, status));
}

// Collapses each run of white space into one space, drops it at both ends and limits the length.
// For "a  b " the two spaces only set the flag, "b" then adds a space and itself for a count of 3,
// and the last space is never written because no text follows.
std::string clip(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t characters = 0;
  bool pendingSpace = false;
  bool cut = false;
  for (std::size_t at = 0; at < text.size();) {
    // The minimum keeps a sequence that is cut off at the end of the text from running past it.
    std::size_t length = std::min(sequenceLength(static_cast<unsigned char>(text[at])), text.size() - at);
    if (isSpaceAt(text, at, length)) {
      // Leading space is dropped; inner runs wait to see if text follows.
      pendingSpace = characters > 0;
    } else {
      std::size_t needed = pendingSpace ? 2 : 1;
      // With 239 characters and a waiting space, the next letter would make 241, so the space is
      // kept as the 240th and the text is cut. With 238 both still fit.
      if (characters + needed > kClipLength) {
        // Keep a space that still fits: it is one of the first 240.
        if (pendingSpace && characters < kClipLength) out += ' ';
        cut = true;
        break;
      }
      if (pendingSpace) out += ' ';
      out.append(text.substr(at, length));
      characters += needed;
      pendingSpace = false;
    }
    at += length;
  }
  if (cut) out += "…";
  return out;
}

// Lenient by design: a missing name or email becomes an empty string, while the computer name and
// the dashboard link stay unset. A dashboard text that does not parse as a URI is dropped too.
Account readAccount(const Json& object) {
  Account account;
  if (const Json* user = objectMember(object, "user")) {
    account.name = stringMember(*user, "name").value_or("");
    account.email = stringMember(*user, "email").value_or("");
  }
  if (const Json* device = objectMember(object, "device")) account.computerName = stringMember(*device, "name");
  if (const Json* links = objectMember(object, "links")) {
    if (std::optional<std::string> dashboard = stringMember(*links, "dashboard")) {
      account.dashboard = Uri::parse(*dashboard);
    }
  }
  return account;
}

SignInResult readSignIn(const Json& object) {
  // The token is examined by reference, so the checks create no further copy that would need
  // wiping. The one copy made goes into the result.
  const Json* token = memberOf(object, "token");
  const Json* account = objectMember(object, "account");
  if (!token || !token->is_string() || token->get_ref<const std::string&>().empty() || !account) {
    throw SorvaneException(SorvaneErrorKind::server, kSignInUnfinished);
  }
  return SignInResult{token->get<std::string>(), readAccount(*account)};
}

std::optional<AppRelease> readRelease(const Json& object) {
  std::optional<std::string> version = stringMember(object, "version");
  std::optional<std::string> urlText = stringMember(object, "url");
  // Version and URL are required, and without either there is no release to offer. Notes, size and
  // digest are extras: a malformed one is left unset and the release is still returned.
  if (!version || !urlText) return std::nullopt;
  std::optional<Uri> url = Uri::parse(*urlText);
  if (!url) return std::nullopt;

  AppRelease release{.version = std::move(*version), .url = std::move(*url)};
  release.notes = trimmedText(object, "notes");
  if (const Json* size = memberOf(object, "size")) {
    // JSON parsers keep non-negative integers unsigned; 12.0, "12" and
    // negative numbers are not sizes.
    if (size->is_number_unsigned() && size->get<std::uint64_t>() >= 1) release.size = size->get<std::uint64_t>();
  }
  if (std::optional<std::string> digest = stringMember(object, "sha256"); digest && isHexDigest(*digest)) {
    release.sha256 = toLowerAscii(std::move(*digest));
  }
  return release;
}

// Replies are trimmed, and blank or non-string ones skipped; the result text is kept as sent. With
// result " " and replies ["", " Yes "] the answer holds " " and one reply, "Yes". It fails only
// when both sides are blank or missing.
WriteResult readWriteResult(const Json& object) {
  WriteResult answer;
  answer.result = stringMember(object, "result");
  if (const Json* replies = arrayMember(object, "replies")) {
    for (const Json& reply : *replies) {
      if (!reply.is_string()) continue;
      std::string_view trimmed = trimWhitespace(reply.get_ref<const std::string&>());
      if (!trimmed.empty()) answer.replies.emplace_back(trimmed);
    }
  }
  bool noResult = !answer.result || trimWhitespace(*answer.result).empty();
  if (noResult && answer.replies.empty()) throw SorvaneException(SorvaneErrorKind::emptyResponse, kNoSuggestion);
  return answer;
}

HttpSorvaneApi::HttpSorvaneApi(Uri baseUri, HttpClient& client, Millis timeout)
    : baseUri_(std::move(baseUri)), client_(&client), timeout_(timeout) {
  // urlFor() simply appends to this path. Without the final slash, "/x" and "api/v1/me" would join
  // as "/xapi/v1/me".
  if (!baseUri_.hasAuthority() || !baseUri_.path().ends_with('/')) {
    throw std::invalid_argument("the service's base URI needs an authority and a path ending in /");
  }
}

std::string HttpSorvaneApi::urlFor(std::string_view path) const {
  // Relative resolution of a plain path: the base's query and fragment do
  // not carry over.
  std::string url = baseUri_.scheme() + "://";
  if (baseUri_.userInfo()) url += *baseUri_.userInfo() + "@";
  url += baseUri_.host();
  if (baseUri_.port()) url += ":" + std::to_string(*baseUri_.port());
  url += baseUri_.path();
  url += path;
  return url;
}

// A null body sends none, and no token means no authorization header. With allowNull, a successful
// answer that is not a JSON object yields an empty object instead of an error.
Task<Json> HttpSorvaneApi::send(std::string_view method, std::string_view path, std::optional<std::string_view> token,
                                const Json* body, std::shared_ptr<CancelToken> cancelToken, bool allowNull) {
  if (cancelToken && cancelToken->cancelled()) throw SorvaneException(SorvaneErrorKind::cancelled, kCancelled);
  RequestRecord record(cancelToken.get());
  // Declared outside the try block so that the timeout handler can still reach the transfer and
  // abort it.
  std::shared_ptr<HttpTransfer> transfer;
  std::string text;
  WipedOnExit wipeText(text);
  HttpRequest request;
  WipedRequestOnExit wipeRequestOnExit(request);
  try {
    request.method = std::string(method);
    request.url = urlFor(path);
    // Reserved so that no header string is moved to new storage, which
    // would leave a copy of the token behind in the old one.
    request.headers.reserve(4);
    request.headers.emplace_back("accept", "application/json");
    request.headers.emplace_back("X-Sorvane-Version", std::string(appVersion));
    if (token) {
      std::string& authorization = request.headers.emplace_back("authorization", std::string()).second;
      // "Bearer " is 7 characters. With the full size reserved, appending the token never moves
      // the string to new storage.
      authorization.reserve(7 + token->size());
      authorization += "Bearer ";
      authorization += *token;
    }
    if (body) {
      request.headers.emplace_back("content-type", "application/json; charset=utf-8");
      request.body = dumpJson(*body);
    }
    // Redirects are followed here rather than by the HTTP library, which
    // would follow them to any origin.
    request.followRedirects = false;
    HttpResponseHead head;
    // The counter is the number of redirects already followed. Five are followed, which makes up
    // to six requests; a sixth redirect finds the counter at 5 and fails.
    for (int redirects = 0;; ++redirects) {
      // The client connects and sends in the background from here on, so
      // the headers are complete before the request is opened. The request
      // is kept (with its secrets) only while a redirect may need it again.
      transfer = client_->open(request);

      if (cancelToken) {
        // The hook holds a weak pointer, so the token does not keep a finished transfer alive.
        // Each hop opens a new transfer and therefore sets its own hook.
        cancelToken->setRequest([weak = std::weak_ptr<HttpTransfer>(transfer)] {
          if (std::shared_ptr<HttpTransfer> open = weak.lock()) open->abort();
        });
        // Checked again once the hook is set, so that a cancel made earlier, for example between
        // two hops, still ends the request.
        if (cancelToken->cancelled()) {
          transfer->abort();
          throw SorvaneException(SorvaneErrorKind::cancelled, kCancelled);
        }
      }

      Task<HttpResponseHead> heading = transfer->head(timeout_);
      head = co_await heading;
      std::optional<std::string> location = head.header("Location");
      if (!isRedirect(head.status) || !location) break;
      // The body of a redirect is not needed. Everything required from this answer is already in
      // the head.
      transfer->abort();
      std::optional<std::string> target = redirectTargetWithinOrigin(request.url, *location);
      if (!target || redirects == kMaxRedirects) {
        // Caught below as a protocol error, which the user sees as being unable to reach Sorvane,
        // unless the token was cancelled.
        throw HttpError(HttpErrorKind::protocol, "a redirect leaves the service's origin or does not end");
      }
      request.url = std::move(*target);
      // A 303, and a 301 or 302 after a POST as browsers do it, asks for
      // the new place with GET.
      if (head.status == 303 || ((head.status == 301 || head.status == 302) && request.method == "POST")) {
        request.method = "GET";
        wipe(request.body);
        request.body.clear();
        std::erase_if(request.headers, [](const auto& h) { return h.first == "content-type"; });
      }
    }
    // The last hop has answered and no redirect can need the request again, so its secrets go
    // before the possibly slow read of the body.
    wipeRequest(request);
    Task<std::string> reading = transfer->readBody(timeout_, kMaxAnswerBytes);
    text = co_await reading;
    if (!isValidUtf8(text)) throw std::runtime_error("the answer is not valid UTF-8");

    std::optional<Json> decoded = tryDecode(text);
    // The status is tested before the missing object, so an error page that is not JSON still gets
    // the message for its status.
    if (head.status < 200 || head.status > 299) throw errorFor(head.status, decoded);
    if (!decoded) {
      if (head.status != 204 && !allowNull) throw SorvaneException(SorvaneErrorKind::server, kUnreadable);
      decoded = Json::object();
    }
    co_return std::move(*decoded);
  } catch (const SorvaneException&) {
    // Already final. Without this clause the last handler would turn a signed-out or rate-limit
    // error into a network one.
    throw;
  } catch (const HttpError& e) {
    if (e.kind() == HttpErrorKind::tooLarge) throw SorvaneException(SorvaneErrorKind::server, kUnreadable);
    // Tested before the token, so a timeout is reported as one even if the caller has cancelled as
    // well.
    if (e.kind() == HttpErrorKind::timeout) {
      if (transfer) transfer->abort();
      throw SorvaneException(SorvaneErrorKind::timeout, kTooSlow);
    }
    // An aborted transfer ends in an ordinary error; the token is what tells a cancel from a real
    // connection failure.
    if (cancelToken && cancelToken->cancelled()) throw SorvaneException(SorvaneErrorKind::cancelled, kCancelled);
    if (e.kind() == HttpErrorKind::connect || e.kind() == HttpErrorKind::protocol) {
      throw SorvaneException(SorvaneErrorKind::network, kUnreachable);
    }
    throw SorvaneException(SorvaneErrorKind::network, kLocalFailure);
  } catch (...) {
    if (cancelToken && cancelToken->cancelled()) throw SorvaneException(SorvaneErrorKind::cancelled, kCancelled);
    throw SorvaneException(SorvaneErrorKind::network, kLocalFailure);
  }
}

Task<Account> HttpSorvaneApi::me(std::string_view token) {
  Task<Json> sending = send("GET", "api/v1/me", token, nullptr, nullptr);
  Json answer = co_await sending;
  co_return readAccount(answer);
}

Task<std::optional<AppRelease>> HttpSorvaneApi::latestRelease() {
  // Allows an answer without an object, which becomes an empty one. readRelease() finds no version
  // in it and returns none: no release is on offer.
  Task<Json> sending = send("GET", "api/v1/app/latest", std::nullopt, nullptr, nullptr, true);
  Json answer = co_await sending;
  co_return readRelease(answer);
}

Task<SignInResult> HttpSorvaneApi::exchangeCode(std::string code, DeviceInfo device, std::string verifier) {
  // Copied rather than moved: a moved-from short string keeps its bytes,
  // a wiped one does not.
  Json body = Json::object();
  body["code"] = code;
  wipe(code);
  body["code_verifier"] = verifier;
  wipe(verifier);
  body["device_uuid"] = std::move(device.id);
  body["device_name"] = std::move(device.name);
  body["os"] = std::move(device.os);
  body["app_version"] = std::move(device.appVersion);
  // The wiping below depends on send() having written the body into its request before it returns.
  // Wiped any earlier, the code and verifier would not reach the server.
  Task<Json> sending = send("POST", "api/v1/auth/token", std::nullopt, &body, nullptr);
  // The request holds its own copy of the body by now.
  wipeStringMember(body, "code");
  wipeStringMember(body, "code_verifier");
  Json answer = co_await sending;
  try {
    SignInResult result = readSignIn(answer);
    // The result has its own copy of the token by now. The handler below does the same wiping when
    // the answer is incomplete, for example when it has a token but no account.
    wipeStringMember(answer, "token");
    co_return result;
  } catch (...) {
    wipeStringMember(answer, "token");
    throw;
  }
}

Task<void> HttpSorvaneApi::signOut(std::string_view token) {
  Task<Json> sending = send("DELETE", "api/v1/auth/token", token, nullptr, nullptr);
  (void)co_await sending;
}

Task<WriteResult> HttpSorvaneApi::write(WritingAction action, WriteInputs inputs) {
  Json body = writeRequestBody(action, inputs.text, inputs.tone, inputs.language, inputs.options);
  // The body and the inputs are kept by this coroutine until the answer is in, so what send()
  // refers to stays valid while it waits.
  Task<Json> sending = send("POST", "api/v1/write", inputs.token, &body, std::move(inputs.cancelToken));
  Json answer = co_await sending;
  co_return readWriteResult(answer);
}

}  // namespace sorvane
