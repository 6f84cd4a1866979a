#include "app/services/browser_sign_in.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/base64url.h"
#include "base/crypto.h"
#include "base/loopback_listener.h"
#include "base/secure_buffer.h"

namespace sorvane {

namespace {

constexpr const char* kBrowserNotOpened =
    "Sorvane couldn't open your browser. Use \"Open the page again\" or copy the link.";
constexpr const char* kTooLong = "Signing in took too long. Please try again.";
constexpr const char* kCancelledInBrowser = "Sign-in was cancelled in the browser.";
constexpr const char* kCancelled = "Sign-in cancelled.";

// The listener is closed this long after the attempt ends when it has just
// answered the browser's callback: closing drops connections whose answer is
// still queued, and the browser would show a connection error instead of
// the page. Nothing is completed through it any more in that time.
constexpr Millis kAnswerGrace{2'000};

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// RFC 3986 query component: everything but the unreserved characters is
// percent-encoded, so that no value can add a parameter or end the query.
std::string encodeQueryValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// Relative resolution of a plain path (RFC 3986 5.2.3): it replaces the
// base path's last segment, and the base's query and fragment do not carry
// over.
std::string resolvedText(const Uri& base, std::string_view path) {
  std::string text = base.scheme() + ":";
  std::string basePath = base.path();
  if (base.hasAuthority()) {
    text += "//";
    if (base.userInfo()) text += *base.userInfo() + "@";
    text += base.host();
    if (base.port()) text += ":" + std::to_string(*base.port());
    if (basePath.empty()) basePath = "/";
  }
  std::size_t slash = basePath.rfind('/');
  text += slash == std::string::npos ? std::string() : basePath.substr(0, slash + 1);
  text += path;
  return text;
}

std::string pageHtml(std::string_view heading, std::string_view text) {
  // Only fixed texts go into the page; nothing of the request is reflected.
  std::string html =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Sorvane</title>\n"
      "<style>\n"
      "html, body { height: 100%; margin: 0; }\n"
      "body { display: flex; align-items: center; justify-content: center; background: #f0fdf4;"
      " font-family: \"Segoe UI\", system-ui, sans-serif; }\n"
      ".card { background: #ffffff; padding: 40px 48px; border-radius: 16px; box-shadow: 0 4px 24px #0001;"
      " text-align: center; }\n"
      "h1 { margin: 0 0 8px; font-size: 22px; color: #065f2a; }\n"
      "p { margin: 0; color: #4b5563; }\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<div class=\"card\">\n"
      "<h1>";
  html += heading;
  html += "</h1>\n<p>";
  html += text;
  html += "</p>\n</div>\n</body>\n</html>\n";
  return html;
}

HttpResponse pageResponse(int status, std::string_view heading, std::string_view text) {
  HttpResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
  response.body = pageHtml(heading, text);
  return response;
}

void wipeFields(HttpFields& fields) {
  for (auto& [name, value] : fields) {
    wipe(name);
    wipe(value);
  }
  fields.clear();
}

bool hasField(const HttpFields& fields, std::string_view name) {
  for (const auto& field : fields) {
    if (field.first == name) return true;
  }
  return false;
}

// The first value of `name`, as ReceivedRequest::queryValue reads it.
std::string fieldValue(const HttpFields& fields, std::string_view name) {
  for (const auto& field : fields) {
    if (field.first == name) return field.second;
  }
  return {};
}

using Parameters = std::shared_ptr<HttpFields>;

// One attempt: its listener and the handle that the browser's callback, the
// time limit or a cancel completes, whichever comes first.
struct Attempt {
  explicit Attempt(EventLoop& loop) : pending(loop) {}
  std::unique_ptr<LoopbackListener> server;
  // Shared parameters, so that the one copy holding the code can be wiped.
  Completer<Parameters> pending;
  bool answeredCallback = false;
};

}  // namespace

std::string randomToken(std::size_t n) {
  std::vector<std::uint8_t> bytes = secureRandom(n);
  // base64UrlEncode already leaves out the padding.
  std::string token = base64UrlEncode(bytes);
  wipe(bytes);
  return token;
}

std::string challengeFor(std::string_view verifier) {
  Sha256Digest digest = Sha256::of(verifier);
  std::string challenge = base64UrlEncode(digest);
  secureWipe(digest.data(), digest.size());
  return challenge;
}

Uri connectUriFor(const Uri& baseUri, std::string_view challenge, std::string_view state, std::uint16_t port,
                  const DeviceInfo& device) {
  std::string text = resolvedText(baseUri, "app/connect");
  text += "?challenge=" + encodeQueryValue(challenge);
  text += "&state=" + encodeQueryValue(state);
  text += "&port=" + std::to_string(port);
  text += "&device=" + encodeQueryValue(device.id);
  text += "&name=" + encodeQueryValue(device.name);
  std::optional<Uri> uri = Uri::parse(text);
  if (!uri) throw std::logic_error("the connect URI does not parse");
  return *uri;
}

Uri resolveServicePath(const Uri& baseUri, std::string_view path) {
  std::optional<Uri> uri = Uri::parse(resolvedText(baseUri, path));
  if (!uri) throw std::logic_error("a service path does not resolve against the base");
  return *uri;
}

CallbackOutcome answerCallback(const ReceivedRequest& request, std::string_view state) {
  std::optional<std::string_view> sentState = request.queryValue("state");
  bool hasCode = request.queryValue("code").has_value();
  // A parameter of the authorization response sent twice is refused (RFC
  // 6749, section 3.1): which copy counts would be a guess.
  auto sentOnce = [&](std::string_view name) {
    return std::count_if(request.queryParameters.begin(), request.queryParameters.end(),
                         [&](const auto& field) { return field.first == name; }) <= 1;
  };
  bool valid = request.method == "GET" && request.path == "/callback" && sentState && *sentState == state &&
               (hasCode || request.queryValue("error").has_value()) && sentOnce("state") && sentOnce("code") &&
               sentOnce("error");
  if (!valid) return {pageResponse(400, "Something went wrong", "Go back to Sorvane and try signing in again."), false};
  if (hasCode) return {pageResponse(200, "You're signed in", "You can close this tab and go back to Sorvane."), true};
  return {pageResponse(200, "Sign-in cancelled", "You can close this tab."), true};
}

struct BrowserSignIn::Shared {
  Shared(SorvaneApi& a, Uri base, OpenUrl open, Millis limit)
      : api(&a), baseUri(std::move(base)), openUrl(std::move(open)), timeout(limit) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  ~Shared() { endLingering(); }

  // Completes the current attempt with "Sign-in cancelled." and closes its
  // listener; an attempt past its callback only loses the listener.
  void cancelCurrent() {
    if (!current) return;
    if (!current->pending.isCompleted()) {
      current->pending.completeError(
          std::make_exception_ptr(SorvaneException(SorvaneErrorKind::cancelled, kCancelled)));
    }
    if (current->server && current->server->isOpen()) current->server->close();
  }

  void endLingering() {
    if (lingerTimer) lingerTimer->stop();
    lingering.reset();
  }

  // Step 10 of an attempt, whatever its outcome.
  static void endAttempt(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Attempt>& attempt) {
    if (shared->current == attempt) shared->current.reset();
    std::unique_ptr<LoopbackListener> server = std::move(attempt->server);
    if (!server || !server->isOpen()) return;
    if (!attempt->answeredCallback) {
      server->close();
      return;
    }
    shared->endLingering();
    shared->lingering = std::move(server);
    if (!shared->lingerTimer) shared->lingerTimer.emplace(EventLoop::current());
    std::weak_ptr<Shared> weak = shared;
    shared->lingerTimer->start(kAnswerGrace, [weak] {
      if (auto alive = weak.lock()) alive->lingering.reset();
    });
  }

  SorvaneApi* api;
  Uri baseUri;
  OpenUrl openUrl;
  Millis timeout;
  std::shared_ptr<Attempt> current;
  std::optional<Uri> lastUrl;
  // The listener of the attempt that ended last, kept open for kAnswerGrace.
  std::unique_ptr<LoopbackListener> lingering;
  std::optional<Timer> lingerTimer;
};

BrowserSignIn::BrowserSignIn(SorvaneApi& api, Uri baseUri, OpenUrl openUrl, Millis timeout)
    : shared_(std::make_shared<Shared>(api, std::move(baseUri), std::move(openUrl), timeout)) {}

BrowserSignIn::BrowserSignIn(HttpSorvaneApi& api, OpenUrl openUrl, Millis timeout)
    : BrowserSignIn(static_cast<SorvaneApi&>(api), api.baseUri(), std::move(openUrl), timeout) {}

BrowserSignIn::~BrowserSignIn() {
  // A running attempt keeps `shared_` alive until it has ended; it must not
  // keep a listener open for a sign-in nobody can finish any more.
  shared_->cancelCurrent();
  shared_->endLingering();
}

const std::optional<Uri>& BrowserSignIn::lastUrl() const { return shared_->lastUrl; }

bool BrowserSignIn::hasServer() const {
  return shared_->current && shared_->current->server && shared_->current->server->isOpen();
}

Millis BrowserSignIn::timeout() const { return shared_->timeout; }

Task<void> BrowserSignIn::cancel() {
  shared_->cancelCurrent();
  co_return;
}

void BrowserSignIn::dispose() { spawn(cancel()); }

Task<SignInResult> BrowserSignIn::runAttempt(std::shared_ptr<Shared> shared, DeviceInfo device) {
  shared->cancelCurrent();

  std::string verifier = randomToken(48);
  std::string state = randomToken(24);
  EventLoop& loop = EventLoop::current();
  auto attempt = std::make_shared<Attempt>(loop);
  std::weak_ptr<Attempt> weakAttempt = attempt;
  auto onRequest = [weakAttempt, state](ReceivedRequest request, HttpReply reply) {
    CallbackOutcome outcome = answerCallback(request, state);
    std::shared_ptr<Attempt> current = weakAttempt.lock();
    if (outcome.valid && current) current->answeredCallback = true;
    reply(std::move(outcome.response));
    if (outcome.valid && current && !current->pending.isCompleted()) {
      current->pending.complete(std::make_shared<HttpFields>(request.queryParameters));
    }
    // The request carries the code.
    wipe(request.target);
    wipe(request.query);
    wipeFields(request.queryParameters);
  };
  try {
    attempt->server = std::make_unique<LoopbackListener>(loop, onRequest);
  } catch (...) {
    wipe(verifier);
    throw;
  }
  shared->current = attempt;

  std::optional<SignInResult> result;
  std::exception_ptr failure;
  Parameters parameters;
  try {
    Uri connect = connectUriFor(shared->baseUri, challengeFor(verifier), state, attempt->server->port(), device);
    shared->lastUrl = connect;

    OpenUrl open = shared->openUrl;
    Task<bool> opening = open(connect);
    bool opened = co_await opening;
    // A cancel while the browser was starting wins over its outcome.
    if (!opened && !attempt->pending.isCompleted()) {
      throw SorvaneException(SorvaneErrorKind::network, kBrowserNotOpened);
    }

    Timer limit(loop);
    limit.start(shared->timeout, [weakAttempt] {
      std::shared_ptr<Attempt> current = weakAttempt.lock();
      if (!current || current->pending.isCompleted()) return;
      current->pending.completeError(std::make_exception_ptr(SorvaneException(SorvaneErrorKind::timeout, kTooLong)));
    });
    Completer<Parameters>::Future callback = attempt->pending.future();
    parameters = co_await callback;
    limit.stop();

    if (hasField(*parameters, "error")) throw SorvaneException(SorvaneErrorKind::cancelled, kCancelledInBrowser);

    Task<SignInResult> exchanging = shared->api->exchangeCode(fieldValue(*parameters, "code"), device, verifier);
    wipeFields(*parameters);
    result = co_await exchanging;
  } catch (...) {
    failure = std::current_exception();
  }
  wipe(verifier);
  if (parameters) wipeFields(*parameters);
  Shared::endAttempt(shared, attempt);
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*result);
}

Task<SignInResult> BrowserSignIn::run(DeviceInfo device) { return runAttempt(shared_, std::move(device)); }

}  // namespace sorvane
