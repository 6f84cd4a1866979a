// The service client against the real sorvane-service on 127.0.0.1, plus the
// pure pieces that read and word its answers. The same source runs natively
// on Linux (libcurl) and, cross-built, under Wine (WinHTTP); with_service.sh
// starts the service around the test binary.
#include "app/services/sorvane_api.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/app_info.h"
#include "base/base64url.h"
#include "base/crypto.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/task.h"

#ifdef _WIN32
#include "base/win32_loop.h"
#else
#include "base/run_loop.h"
#endif

namespace sorvane {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// SorvaneErrorKind and outside the unnamed one below. With it a failed comparison prints the name
// of the kind instead of a raw value.
void PrintTo(SorvaneErrorKind kind, std::ostream* os) { *os << memberName(kind); }

namespace {

#ifdef _WIN32
using IntegrationLoop = Win32Loop;
#else
using IntegrationLoop = RunLoop;
#endif

// How long the loop may run for one call before the test gives up on it.
constexpr Millis kGuard{60'000};
// A stage limit that a delayed or stalled answer always overruns.
constexpr Millis kShortLimit{300};
// Service-side delays, far beyond anything a test waits for.
constexpr int kLongDelayMs = 20'000;
// A view of a string literal, so it stays valid for the whole run. The service knows this token
// once a test has passed it to addSession.
constexpr std::string_view kToken = "token-for-the-api-tests-0123456789";

// The texts a user would read, compared as whole strings. A change of wording in the service
// client has to be made here as well.
constexpr const char* kCancelled = "Request cancelled.";
constexpr const char* kTooSlow = "Sorvane took too long to answer. Try again.";
constexpr const char* kUnreachable = "Couldn't reach Sorvane. Check your internet connection and try again.";
constexpr const char* kLocalFailure = "Something went wrong while contacting Sorvane. Try again.";
constexpr const char* kUnreadable = "Sorvane's server sent an answer the app didn't understand.";
constexpr const char* kSignInUnfinished = "Signing in didn't finish. Please try again.";
constexpr const char* kNoSuggestion = "No suggestion came back this time. Try again.";

// Appends whole pieces, so a character of several bytes is never split: 241 times "é" gives 482
// bytes but 241 code points. With times at 0 the result is empty.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Opened in binary mode because the size and digest of these bytes are compared with what the
// service reports; text mode on Windows would turn CR LF into LF and change both.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Without this check a missing file would read as empty, and the test would fail later on a size
  // that hides the cause.
  if (!in) throw std::runtime_error("cannot open " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Hands every request to the real client and keeps a copy of it, so that a
// test sees exactly what the service client put on the wire.
class RecordingClient final : public HttpClient {
 public:
  // Keeps a reference, not ownership, so the real client has to outlive the recorder. The fixture
  // ensures that by declaring client_ before recorder_.
  explicit RecordingClient(HttpClient& real) : real_(real) {}

  std::shared_ptr<HttpTransfer> open(HttpRequest request) override {
    // The copy has to come first, since the next line moves the request away.
    sent.push_back(request);
    return real_.open(std::move(request));
  }

  // Requests in the order they were opened. It grows over the whole test unless the test clears
  // it, so a test that counts requests clears it or starts from a fresh fixture.
  std::vector<HttpRequest> sent;

 private:
  HttpClient& real_;
};

// Looks a header up without regard to case. An absent header gives nullopt, which differs from a
// header sent with an empty value, so a test can demand that a header is not there at all.
std::optional<std::string> headerOf(const HttpRequest& request, std::string_view name) {
  std::optional<std::string> found;
  for (const auto& [key, value] : request.headers) {
    if (!http_internal::equalsIgnoringCase(key, name)) continue;
    // A repeated header is an error here and not a silent choice of one value; for this reason the
    // loop goes on after the first match.
    if (found) throw std::runtime_error("header " + std::string(name) + " sent twice");
    found = value;
  }
  return found;
}

// ---------------------------------------------------------------------------
// Pure pieces.

TEST(Clip, FoldsWhiteSpaceAndCutsAfter240CodePoints) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  const std::string x240 = repeated("x", 240);
  // The limit counts code points after folding and trimming. In the case of 239 x's, the run of
  // spaces folds to one, giving 239 + 1 + 2 = 242 characters; the cut after 240 keeps that space,
  // and the ellipsis follows it as an extra character.
  const Case cases[] = {
      {"empty", "", ""},
      {"runs of every kind of space", "  Try\t\tagain \r\n later.\n", "Try again later."},
      {"Unicode spaces count as white space", "a\u00A0\u3000\u2003b", "a b"},
      {"exactly 240 is kept", x240, x240},
      {"trailing space does not make it longer", x240 + " \n ", x240},
      {"241 is cut", x240 + "y", x240 + "…"},
      {"a folded space can be the 240th character", repeated("x", 239) + " \n\t yz", repeated("x", 239) + " …"},
      // Four bytes in UTF-8 and two units in UTF-16 each, one character to
      // a reader.
      {"emoji count once", repeated("\U0001F600", 300), repeated("\U0001F600", 240) + "…"},
      {"accented letters count once", repeated("é", 241), repeated("é", 240) + "…"},
      {"only white space", " \n\t ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clip(c.text), c.expected) << c.what;
  }
}

// A missing value stands both for text that is not JSON and for valid JSON of another kind, such
// as a list, null or a number, so a value that is present can be read as an object.
TEST(TryDecode, GivesOnlyJsonObjects) {
  struct Case {
    const char* text;
    bool object;
  } cases[] = {
      {"{}", true}, {R"({"a": [1, 2]})", true}, {"[]", false},      {"\"text\"", false}, {"null", false}, {"42", false},
      {"", false},  {"<html></html>", false},   {"{\"a\":", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tryDecode(c.text).has_value(), c.object) << c.text;
  }
}

// The text for logs joins the class name, the enumerator's name and the message, while message()
// gives the bare sentence meant for the user.
TEST(SorvaneException, NamesItsKindAndMessageInItsText) {
  SorvaneException e(SorvaneErrorKind::fairUse, "Slow down.");
  EXPECT_EQ(e.kind(), SorvaneErrorKind::fairUse);
  EXPECT_EQ(e.message(), "Slow down.");
  EXPECT_STREQ(e.what(), "SorvaneException(fairUse): Slow down.");
}

TEST(HttpSorvaneApi, RefusesABaseUriWhosePathDoesNotEndInASlash) {
  // A client that throws when used shows that the constructor opens no request. Its plain
  // logic_error would not satisfy the first expectation either, since that one demands the derived
  // invalid_argument.
  struct NoClient final : HttpClient {
    std::shared_ptr<HttpTransfer> open(HttpRequest) override { throw std::logic_error("not used"); }
  } client;
  // Resolving a relative path against a base drops whatever follows the base's last slash, so
  // "/api" would lose its "api" segment where "/api/" keeps it. The constructor refuses the first
  // form up front.
  EXPECT_THROW(HttpSorvaneApi(*Uri::parse("http://127.0.0.1:8080/api"), client), std::invalid_argument);
  EXPECT_NO_THROW(HttpSorvaneApi(*Uri::parse("http://127.0.0.1:8080/api/"), client));
}

TEST(RedirectTarget, StaysWithinTheServicesOrigin) {
  const std::string from = "https://api.example.com/base/api/v1/auth/token";
  struct Case {
    const char* location;
    std::optional<std::string> target;
  };
  // Relative locations resolve against the request's own URL: "token2?x=1" replaces the last
  // segment, "token". A fragment is dropped. Hosts compare without regard to case and an explicit
  // 443 equals the default https port, yet the target keeps the spelling it came with. User
  // information in the URL is refused even when the host matches.
  const Case cases[] = {
      {"/api/v1/auth/token2", "https://api.example.com/api/v1/auth/token2"},
      {"token2?x=1", "https://api.example.com/base/api/v1/auth/token2?x=1"},
      {"https://api.example.com/other#part", "https://api.example.com/other"},
      {"https://API.example.com:443/other", "https://API.example.com:443/other"},
      {"//api.example.com/other", "https://api.example.com/other"},
      // Another origin, or a downgrade to plain http.
      {"http://api.example.com/base/api/v1/auth/token", std::nullopt},
      {"https://evil.example.net/collect", std::nullopt},
      {"//evil.example.net/collect", std::nullopt},
      {"https://api.example.com:8443/other", std::nullopt},
      {"https://user@api.example.com/other", std::nullopt},
      {"https://api.example.com.evil.example.net/", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"", std::nullopt},
      {"/with space", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(redirectTargetWithinOrigin(from, c.location), c.target) << c.location;
  // Plain http is accepted when the request itself went out over http, with scheme, host and port
  // all the same.
  EXPECT_EQ(redirectTargetWithinOrigin("http://127.0.0.1:8765/api/v1/me", "http://127.0.0.1:8765/x"),
            "http://127.0.0.1:8765/x");
  EXPECT_EQ(redirectTargetWithinOrigin("http://127.0.0.1:8765/api/v1/me", "http://localhost:8765/x"), std::nullopt);
  // The default port of http is filled in before comparing, so no port and port 80 are equal.
  EXPECT_EQ(redirectTargetWithinOrigin("http://127.0.0.1/api", "http://127.0.0.1:80/x"), "http://127.0.0.1:80/x");
}

// ---------------------------------------------------------------------------
// Against the service.

class HttpSorvaneApiTest : public testing::Test {
 protected:
  // Runs before each test. A failed ASSERT in here makes GoogleTest skip the test body, so no test
  // goes on with a null client or without a service.
  void SetUp() override {
    const char* origin = std::getenv("SORVANE_TEST_SERVICE");
    ASSERT_TRUE(origin && *origin) << "SORVANE_TEST_SERVICE is not set: run this test through "
                                      "base/tests/with_service.sh (ctest -R SorvaneApi does)";
    // The origin has to end in a slash, as the tests append paths such as "test/reset" to it
    // directly.
    origin_ = origin;
    client_ = HttpClient::create(loop_, {Millis(15'000), userAgent()});
    // The service client is built on the recorder and not on client_, so its requests pass through
    // the recorder while those of control do not.
    recorder_ = std::make_unique<RecordingClient>(*client_);
    api_ = makeApi(HttpSorvaneApi::kDefaultTimeout);
    // Clears what an earlier test left at the service, such as unused faults and request counts,
    // because the one service process serves test after test.
    ASSERT_EQ(control("POST", "test/reset").status, 204);
  }

  // Builds a further service client with its own time limit on the shared recorder. It throws
  // where other helpers use ASSERT, since ASSERT needs a function that returns void.
  std::unique_ptr<HttpSorvaneApi> makeApi(Millis timeout) {
    std::optional<Uri> base = Uri::parse(origin_);
    if (!base) throw std::runtime_error("the service origin does not parse: " + origin_);
    return std::make_unique<HttpSorvaneApi>(*base, *recorder_, timeout);
  }

  template <class T>
  T run(Task<T> task) {
    // Turns the loop until the task is done. Nothing here starts the task, so a call is already
    // under way once its Task exists, and the loop merely carries it on. Calling await_resume on
    // the finished task returns its value or throws the exception it ended with. A call that
    // outlasts kGuard raises an error instead of hanging the test run.
    if (!loop_.runUntil([&] { return task.done(); }, kGuard)) throw std::runtime_error("the call did not finish");
    return task.await_resume();
  }

  template <class T>
  std::optional<SorvaneException> failureOf(Task<T> task) {
    // Catches nothing but the service client's own exception type. Any other, such as the one run
    // throws when the guard expires, passes through and fails the test instead of being taken for
    // an expected refusal.
    try {
      (void)run(std::move(task));
    } catch (const SorvaneException& e) {
      return e;
    }
    // No value means that the call succeeded.
    return std::nullopt;
  }

  template <class T>
  void expectFailure(Task<T> task, SorvaneErrorKind kind, std::string_view message) {
    std::optional<SorvaneException> failure = failureOf(std::move(task));
    // Protects the dereferences below. An ASSERT leaves this helper and not the test that called
    // it, so a table test carries on with its next case.
    ASSERT_TRUE(failure) << "the call succeeded";
    EXPECT_EQ(failure->kind(), kind);
    EXPECT_EQ(failure->message(), message);
  }

  struct ControlAnswer {
    int status = 0;
    std::string body;
    // Kept whole so that a test can read a header from it, as the sign-in test does with Location.
    HttpResponseHead head;
  };

  // The test control API, through the plain client so that the recorder
  // sees only the service client's requests.
  ControlAnswer control(std::string method, std::string path, const Json* body = nullptr, bool follow = true) {
    HttpRequest request;
    request.method = std::move(method);
    // The path comes without a leading slash because origin_ ends in one.
    request.url = origin_ + path;
    // Turned off by a caller that wants to look at a redirect itself; a followed one would hide
    // its Location header.
    request.followRedirects = follow;
    if (body) {
      request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
      request.body = dumpJson(*body);
    }
    return run(fetch(client_->open(std::move(request))));
  }

  // A coroutine that takes the transfer by value, so its own frame keeps the transfer alive across
  // both waits after the caller's pointer is gone. Being static, it does not depend on the fixture
  // object either.
  static Task<ControlAnswer> fetch(std::shared_ptr<HttpTransfer> transfer) {
    Task<HttpResponseHead> heading = transfer->head(Millis(15'000));
    HttpResponseHead head = co_await heading;
    // The body is read after the head has arrived, and each of the two stages has 15 seconds of
    // its own.
    Task<std::string> reading = transfer->readBody(Millis(15'000));
    std::string text = co_await reading;
    int status = head.status;
    co_return ControlAnswer{status, std::move(text), std::move(head)};
  }

  // Registers a disturbance for requests matching its method and path. It is used up by one
  // request unless the fault says otherwise with "times", so tests add a new one for each call.
  // The pointer to the parameter stays valid because control finishes before returning.
  void addFault(Json fault) {
    ControlAnswer answer = control("POST", "test/faults", &fault);
    ASSERT_EQ(answer.status, 204) << answer.body;
  }

  // The next request of `method` to `path` gets this answer instead.
  void answerNext(std::string method, std::string path, int status, std::string body,
                  std::string contentType = "application/json") {
    // The path has the same form as in control, without a leading slash. Since the service itself
    // does not handle the request, its state stays as it was.
    addFault(Json{{"method", std::move(method)},
                  {"path", std::move(path)},
                  {"status", status},
                  {"body", std::move(body)},
                  {"contentType", std::move(contentType)}});
  }

  // Makes the service accept this token as a signed-in user without going through the sign-in. No
  // device is named, so the service supplies its own computer name.
  void addSession(std::string_view token, std::string name, std::string email) {
    Json body{{"token", std::string(token)}, {"name", std::move(name)}, {"email", std::move(email)}};
    ControlAnswer answer = control("POST", "test/session", &body);
    ASSERT_EQ(answer.status, 200) << answer.body;
  }

  // A snapshot at the time of the call: "requests" is the total and "byPath" counts by path. Calls
  // through control, including this one, must not show up in the total a test reads, as the test
  // for a call cancelled beforehand expects 0.
  Json stats() {
    std::optional<Json> parsed = parseJson(control("GET", "test/stats").body);
    if (!parsed) throw std::runtime_error("test/stats is not JSON");
    return *parsed;
  }

  // Runs `task` and cancels `token` once `delay` has passed on the loop,
  // noting whether the token then held the request's abort.
  template <class T>
  std::optional<SorvaneException> cancelAfter(Task<T> task, const std::shared_ptr<CancelToken>& token, Millis delay,
                                              bool& heldRequest) {
    // The task is already running when the timer starts, and the timer can fire once failureOf
    // turns the loop.
    Timer timer(loop_);
    timer.start(delay, [&] {
      // Read before cancelling, because the token no longer holds a request once the call has
      // settled. If the call ends before the delay, this never runs and heldRequest keeps the
      // caller's value, so callers start it at false.
      heldRequest = token->hasRequest();
      token->cancel();
    });
    return failureOf(std::move(task));
  }

  // The order of these members matters: they are destroyed from last to first. api_ refers to the
  // recorder, the recorder to the client, and the client works on the loop, so each has to go
  // before the one it uses.
  IntegrationLoop loop_;
  std::string origin_;
  std::unique_ptr<HttpClient> client_;
  std::unique_ptr<RecordingClient> recorder_;
  std::unique_ptr<HttpSorvaneApi> api_;
};

TEST_F(HttpSorvaneApiTest, WordsEveryRefusalByItsStatusCodeAndMessage) {
  using K = SorvaneErrorKind;
  // Folded and trimmed, this is 150 + 1 + 150 = 301 characters. The cut after 240 keeps the 150
  // a's, the space and 240 - 151 = 89 of the accented letters, which is the text the last case
  // expects.
  const std::string longMessage = "\n  " + repeated("a", 150) + "\r\n\t" + repeated("é", 150) + "\n";
  struct Case {
    const char* what;
    int status;
    std::string body;
    const char* contentType;
    K kind;
    std::string message;
  };
  // The status picks the kind, and for some statuses the code refines it: 403 becomes blocked, 400
  // invalidCode and 429 fairUse when the code says so. A service message is trimmed, folded and
  // shown if it has any text; otherwise a fixed sentence for the status is used. The 422 case
  // ignores the message altogether. A code of the wrong kind, such as 7, does not spoil a usable
  // message.
  const Case cases[] = {
      {"401 with the service's message", 401,
       R"({"error":{"code":"session_expired","message":"  Your session has ended.  "}})", "application/json",
       K::signedOut, "Your session has ended."},
      {"401 without a body", 401, "", "application/json", K::signedOut, "Please sign in to Sorvane again."},
      {"422 whatever the service says", 422, R"({"error":{"code":"unusable","message":"Nope."}})", "application/json",
       K::badRequest, "Sorvane couldn't use this text. Try different text."},
      {"403 without a code", 403, R"({"error":{"message":" \n "}})", "application/json", K::badRequest,
       "Sorvane couldn't do that (error 403)."},
      {"403 blocked", 403, R"({"error":{"code":"blocked"}})", "application/json", K::blocked,
       "Sorvane couldn't do that (error 403)."},
      {"400 invalid_code", 400, R"({"error":{"code":"invalid_code","message":"That code expired."}})",
       "application/json", K::invalidCode, "That code expired."},
      {"400 whose error is not an object", 400, R"({"error":"invalid_code"})", "application/json", K::badRequest,
       "Sorvane couldn't do that (error 400)."},
      {"404 with a list", 404, "[1, 2]", "application/json", K::badRequest, "Sorvane couldn't do that (error 404)."},
      {"413", 413, R"({"error":{"code":"too_long"}})", "application/json", K::tooLong,
       "This text is too long for Sorvane. Try a shorter part."},
      {"429 fair_use without a message", 429, R"({"error":{"code":"fair_use"}})", "application/json", K::fairUse,
       "Sorvane couldn't do that (error 429)."},
      {"429 other", 429, R"({"error":{"code":"slow_down"}})", "application/json", K::rateLimited,
       "Too many requests. Wait a moment and try again."},
      {"503", 503, "", "text/plain", K::unavailable, "Sorvane is not available right now. Try again shortly."},
      {"500 with an HTML page", 500, "<html><body><h1>Internal Server Error</h1></body></html>", "text/html", K::server,
       "Sorvane is having trouble right now. Try again shortly."},
      {"502 with a message", 502, R"({"error":{"code":7,"message":"Upstream\tdown"}})", "application/json", K::server,
       "Upstream down"},
      {"a 300-character message over several lines", 400, dumpJson(Json{{"error", {{"message", longMessage}}}}),
       "application/json", K::badRequest, repeated("a", 150) + " " + repeated("é", 89) + "…"},
  };
  // With a valid session, a request that missed its fault would succeed and be reported. Without
  // one, the service's own 401 could pass for the expected answer of the case without a body.
  addSession(kToken, "Ada", "ada@example.com");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answerNext("GET", "api/v1/me", c.status, c.body, c.contentType);
    expectFailure(api_->me(kToken), c.kind, c.message);
  }
}

TEST_F(HttpSorvaneApiTest, ReadsTheSignedInAccountAndFailsOnceTheSessionIsGone) {
  addSession(kToken, "Ada Example", "ada@example.com");
  Account account = run(api_->me(kToken));
  EXPECT_EQ(account.name, "Ada Example");
  EXPECT_EQ(account.email, "ada@example.com");
  // The name the service gives a session that was added without a device.
  EXPECT_EQ(account.computerName, "Test computer");
  ASSERT_TRUE(account.dashboard);
  // The service builds its links from its own origin, so the expected link depends on the port the
  // test runs on.
  EXPECT_EQ(account.dashboard->toString(), origin_ + "dashboard");

  // A token the service has never seen is worded just like a session that has ended.
  expectFailure(api_->me("some-other-token"), SorvaneErrorKind::signedOut, "Please sign in to Sorvane again.");
}

TEST_F(HttpSorvaneApiTest, ReadsAccountFieldsOnlyWhenTheyHaveTheirKind) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    Account expected;
  };
  // Each field is checked by itself: a wrong kind, or a link that does not parse, leaves that
  // field unset and the call still succeeds. A default Account therefore stands for an answer with
  // nothing usable in it.
  const Case cases[] = {
      {"everything given", 200,
       R"({"user":{"name":"Bo","email":"bo@example.com"},"device":{"name":"Desk"},"links":{"dashboard":"https://sorvane.example/me"}})",
       Account{"Bo", "bo@example.com", "Desk", Uri::parse("https://sorvane.example/me")}},
      {"parts of the wrong kind", 200, R"({"user":"Bo","device":["Desk"],"links":{"dashboard":"not a uri"}})",
       Account{}},
      {"fields of the wrong kind", 200,
       R"({"user":{"name":5,"email":null},"device":{"name":false},"links":{"dashboard":3}})", Account{}},
      {"an empty object", 200, "{}", Account{}},
      {"204 reads as an empty object", 204, "", Account{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answerNext("GET", "api/v1/me", c.status, c.body);
    Account account = run(api_->me(kToken));
    EXPECT_EQ(account.name, c.expected.name);
    EXPECT_EQ(account.email, c.expected.email);
    EXPECT_EQ(account.computerName, c.expected.computerName);
    EXPECT_EQ(account.dashboard, c.expected.dashboard);
  }
}

TEST_F(HttpSorvaneApiTest, FailsWithDidntUnderstandWhenASuccessCarriesNoObject) {
  // An empty body counts as an empty object with status 204 but not with 200, where it fails like
  // a list, a bare string or JSON cut off in the middle.
  for (const char* body : {"", "[]", "\"ok\"", "{\"user\":"}) {
    SCOPED_TRACE(body);
    answerNext("GET", "api/v1/me", 200, body);
    expectFailure(api_->me(kToken), SorvaneErrorKind::server, kUnreadable);
  }
}

TEST_F(HttpSorvaneApiTest, ReadsThePublishedRelease) {
  const char* releaseFile = std::getenv("SORVANE_TEST_RELEASE_FILE");
  ASSERT_TRUE(releaseFile && *releaseFile);
  // Size and digest are worked out from the file the service publishes, so the installer's
  // contents may change without touching this test. Its version is fixed by the expectation below.
  std::string bytes = readFile(releaseFile);

  std::optional<AppRelease> release = run(api_->latestRelease());
  ASSERT_TRUE(release);
  EXPECT_EQ(release->version, "9.9.9");
  EXPECT_EQ(release->url.toString(), origin_ + "downloads/Sorvane-Setup-9.9.9.exe");
  EXPECT_EQ(release->size, bytes.size());
  EXPECT_EQ(release->sha256, toHex(Sha256::of(bytes)));
}

TEST_F(HttpSorvaneApiTest, KeepsOnlyTheReleaseFieldsThatHoldUp) {
  // Four characters times 16 make 64 hexadecimal digits, the length of a SHA-256 digest. The two
  // spellings differ in case alone, which shows that the digest is lowered before it is kept.
  const std::string upperDigest = repeated("AB12", 16);
  const std::string lowerDigest = repeated("ab12", 16);
  struct Expected {
    std::string version;
    std::string url;
    std::optional<std::string> notes;
    std::optional<std::uint64_t> size;
    std::optional<std::string> sha256;
  };
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::optional<Expected> expected;
  };
  // Starts from a release that holds up and lays the given fields over it, so a case names just
  // the field it is about.
  auto answer = [](Json fields) {
    Json object{{"version", "2.0.0"}, {"url", "https://sorvane.example/get"}};
    for (auto it = fields.begin(); it != fields.end(); ++it) object[it.key()] = *it;
    return dumpJson(object);
  };
  // Version and url decide whether there is a release at all: without a usable one of each the
  // result is none. The other fields are optional, and a bad value loses that field alone, such as
  // a size that is not a positive whole number or a digest of 63 digits. A list or an empty body
  // also means none here, where me would fail.
  const Case cases[] = {
      {"a 200 with an empty body means none", 200, "", std::nullopt},
      {"a 204 means none", 204, "", std::nullopt},
      {"a list means none", 200, "[]", std::nullopt},
      {"every field", 200, answer({{"notes", "  Faster.\n"}, {"size", 12}, {"sha256", lowerDigest}}),
       Expected{"2.0.0", "https://sorvane.example/get", "Faster.", 12, lowerDigest}},
      {"an upper-case digest is kept in lower case", 200, answer({{"sha256", upperDigest}}),
       Expected{"2.0.0", "https://sorvane.example/get", std::nullopt, std::nullopt, lowerDigest}},
      {"size 0 is no size", 200, answer({{"size", 0}}),
       Expected{"2.0.0", "https://sorvane.example/get", std::nullopt, std::nullopt, std::nullopt}},
      {"size as text is no size", 200, answer({{"size", "12"}}),
       Expected{"2.0.0", "https://sorvane.example/get", std::nullopt, std::nullopt, std::nullopt}},
      {"a negative size is no size", 200, answer({{"size", -5}, {"notes", " \t "}}),
       Expected{"2.0.0", "https://sorvane.example/get", std::nullopt, std::nullopt, std::nullopt}},
      {"a fractional size is no size", 200, answer({{"size", 12.5}}),
       Expected{"2.0.0", "https://sorvane.example/get", std::nullopt, std::nullopt, std::nullopt}},
      {"a digest one digit short", 200, answer({{"sha256", lowerDigest.substr(1)}}),
       Expected{"2.0.0", "https://sorvane.example/get", std::nullopt, std::nullopt, std::nullopt}},
      {"a digest that is not hexadecimal", 200, answer({{"sha256", repeated("g", 64)}}),
       Expected{"2.0.0", "https://sorvane.example/get", std::nullopt, std::nullopt, std::nullopt}},
      {"no url", 200, R"({"version":"2.0.0"})", std::nullopt},
      {"a url that does not parse", 200, R"({"version":"2.0.0","url":"not a url"})", std::nullopt},
      {"a version that is not text", 200, R"({"version":2,"url":"https://sorvane.example/get"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answerNext("GET", "api/v1/app/latest", c.status, c.body);
    std::optional<AppRelease> release = run(api_->latestRelease());
    // Must hold before the fields are compared, since both sides are dereferenced below.
    ASSERT_EQ(release.has_value(), c.expected.has_value());
    if (!release) continue;
    EXPECT_EQ(release->version, c.expected->version);
    EXPECT_EQ(release->url.toString(), c.expected->url);
    EXPECT_EQ(release->notes, c.expected->notes);
    EXPECT_EQ(release->size, c.expected->size);
    EXPECT_EQ(release->sha256, c.expected->sha256);
  }
}

TEST_F(HttpSorvaneApiTest, SignsInWithACodeFromTheConnectPageAndSignsOutAgain) {
  // Eight times nine characters make 72, cut to 64. The verifier stays on this side until the
  // exchange, while the connect page sees just its hash.
  const std::string verifier = repeated("v3rifier-", 8).substr(0, 64);
  Sha256Digest digest = Sha256::of(verifier);
  std::string challenge = base64UrlEncode(digest);
  // The challenge follows the PKCE method S256: the verifier's SHA-256 in base64url without
  // padding. 32 bytes encode to 43 characters, and the "=" that would fill up the 44th is removed.
  std::erase(challenge, '=');
  ControlAnswer page =
      control("GET", "app/connect?challenge=" + challenge + "&state=st4te&port=5555&device=device-1&name=Test%20PC",
              nullptr, false);
  // The redirect is read here and not followed, because the code is handed over in its Location
  // header.
  ASSERT_EQ(page.status, 302) << page.body;
  std::string location = page.head.header("Location").value_or("");
  std::size_t at = location.find("code=");
  ASSERT_NE(at, std::string::npos) << location;
  // Skips the five characters of "code=" and stops at the next "&". With "code=abc&state=x" and at
  // = 0, the "&" is at 8 and the length is 8 - 0 - 5 = 3. If no "&" follows, the length becomes
  // very large and substr stops at the end of the string.
  std::string code = location.substr(at + 5, location.find('&', at) - at - 5);

  DeviceInfo device{"device-1", "Test PC", "Test OS 1.0", std::string(appVersion)};
  SignInResult signIn = run(api_->exchangeCode(code, device, verifier));
  EXPECT_FALSE(signIn.token.empty());
  EXPECT_EQ(signIn.account.computerName, "Test PC");

  ASSERT_FALSE(recorder_->sent.empty());
  // Compares the serialized text, so the names, values and order of the fields all count. The
  // version is written out here, so a new appVersion needs a change in this test too. Requests
  // made through control are not recorded, which leaves the exchange as the last entry.
  EXPECT_EQ(recorder_->sent.back().body, dumpJson(Json{{"code", code},
                                                       {"code_verifier", verifier},
                                                       {"device_uuid", "device-1"},
                                                       {"device_name", "Test PC"},
                                                       {"os", "Test OS 1.0"},
                                                       {"app_version", "1.2.0"}}));

  EXPECT_FALSE(run(api_->me(signIn.token)).email.empty());
  // The same token works before this call and is refused after it, which shows that signing out
  // ends the session at the service and not just in the app.
  run(api_->signOut(signIn.token));
  expectFailure(api_->me(signIn.token), SorvaneErrorKind::signedOut, "Please sign in to Sorvane again.");

  // The code was used up: the service's own refusal comes through.
  std::optional<SorvaneException> again = failureOf(api_->exchangeCode(code, device, verifier));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->kind(), SorvaneErrorKind::invalidCode);
  // The wording belongs to the service, so nothing more than its presence is checked.
  EXPECT_FALSE(again->message().empty());
}

TEST_F(HttpSorvaneApiTest, FailsTheSignInWhenTheAnswerHasNoTokenOrAccount) {
  const DeviceInfo device{"device-2", "PC", "OS", "1.2.0"};
  // A sign-in needs a token that is non-empty text and an account that is an object. The token is
  // missing, empty or a number in three of these, and the account is text or missing in the other
  // two. All end in the same message although the status was 200.
  const char* refused[] = {
      R"({"account":{}})",           R"({"token":"","account":{}})",
      R"({"token":7,"account":{}})", R"({"token":"t0ken","account":"Ada"})",
      R"({"token":"t0ken"})",
  };
  for (const char* body : refused) {
    SCOPED_TRACE(body);
    answerNext("POST", "api/v1/auth/token", 200, body);
    expectFailure(api_->exchangeCode("code", device, "verifier"), SorvaneErrorKind::server, kSignInUnfinished);
  }
  // Inside the account every field may be absent: this one has no device, and the sign-in still
  // succeeds with the computer name unset.
  answerNext("POST", "api/v1/auth/token", 200, R"({"token":"t0ken","account":{"user":{"name":"Bo"}}})");
  SignInResult result = run(api_->exchangeCode("code", device, "verifier"));
  EXPECT_EQ(result.token, "t0ken");
  EXPECT_EQ(result.account.name, "Bo");
  EXPECT_EQ(result.account.computerName, std::nullopt);
}

TEST_F(HttpSorvaneApiTest, SignOutAcceptsANoContentAnswer) {
  addSession(kToken, "Ada", "ada@example.com");
  answerNext("DELETE", "api/v1/auth/token", 204, "");
  EXPECT_NO_THROW(run(api_->signOut(kToken)));
  // The fault answered instead of the service, so the session still holds.
  EXPECT_EQ(run(api_->me(kToken)).name, "Ada");
}

TEST_F(HttpSorvaneApiTest, PutsTheStandardHeadersOnEveryRequest) {
  addSession(kToken, "Ada", "ada@example.com");
  // The calls are wrapped in functions because a call starts its request as soon as it is made.
  // Made directly in the table, they would all go out before the first check.
  struct Call {
    const char* what;
    std::function<void()> make;
    const char* method;
    const char* path;
    bool withToken;
    bool withBody;
  };
  HttpSorvaneApi& api = *api_;
  const Call calls[] = {
      {"me", [&] { (void)run(api.me(kToken)); }, "GET", "api/v1/me", true, false},
      {"latestRelease", [&] { (void)run(api.latestRelease()); }, "GET", "api/v1/app/latest", false, false},
      {"write", [&] { (void)run(api.write(WritingAction::rewrite, {.text = "hello", .token = kToken})); }, "POST",
       "api/v1/write", true, true},
      {"signOut", [&] { run(api.signOut(kToken)); }, "DELETE", "api/v1/auth/token", true, false},
      // Refused as an unknown code; only the request matters here.
      {"exchangeCode",
       [&] {
         (void)failureOf(api.exchangeCode("unknown-code", DeviceInfo{"d", "n", "o", "1.2.0"}, "verifier"));
       },
       "POST", "api/v1/auth/token", false, true},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.what);
    // Empties the record so that the count of 1 below covers this call alone, without the requests
    // of earlier rows.
    recorder_->sent.clear();
    call.make();
    ASSERT_EQ(recorder_->sent.size(), 1u);
    const HttpRequest& sent = recorder_->sent.front();
    EXPECT_EQ(sent.method, call.method);
    EXPECT_EQ(sent.url, origin_ + call.path);
    EXPECT_EQ(headerOf(sent, "accept"), "application/json");
    EXPECT_EQ(headerOf(sent, "X-Sorvane-Version"), "1.2.0");
    // Where a call carries no token the header has to be absent, not empty. The same holds for the
    // content type of a request without a body.
    EXPECT_EQ(headerOf(sent, "authorization"),
              call.withToken ? std::optional<std::string>("Bearer " + std::string(kToken)) : std::nullopt);
    EXPECT_EQ(headerOf(sent, "content-type"),
              call.withBody ? std::optional<std::string>("application/json; charset=utf-8") : std::nullopt);
    EXPECT_EQ(sent.body.empty(), !call.withBody);
  }
}

TEST_F(HttpSorvaneApiTest, WritesThroughTheServiceWithTheBodyOfEachTool) {
  addSession(kToken, "Ada", "ada@example.com");
  WriteResult rewritten = run(api_->write(WritingAction::rewrite, {.text = "this are a test", .token = kToken}));
  ASSERT_TRUE(rewritten.result);
  EXPECT_FALSE(rewritten.result->empty());

  // The offline writer names the target language it received.
  WriteResult english = run(api_->write(WritingAction::translate, {.text = "Hallo", .token = kToken}));
  // No language was given, so this also shows that English is the default target.
  ASSERT_TRUE(english.result);
  EXPECT_NE(english.result->find("\u2192 English]"), std::string::npos) << *english.result;
  WriteResult nepali =
      run(api_->write(WritingAction::translate, {.text = "Hello", .token = kToken, .language = "Nepali"}));
  ASSERT_TRUE(nepali.result);
  EXPECT_NE(nepali.result->find("\u2192 Nepali]"), std::string::npos) << *nepali.result;
  // The exact text shows that a translation sends its target language and leaves out the fields of
  // other tools, such as tone and length.
  EXPECT_EQ(recorder_->sent.back().body, R"({"action":"translate","text":"Hello","target_language":"Nepali"})");

  WriteResult replies = run(api_->write(WritingAction::reply, {.text = "Lunch on Friday?", .token = kToken}));
  // The reply tool answers through the list of replies and not through result.
  EXPECT_FALSE(replies.replies.empty());
  for (const std::string& reply : replies.replies) EXPECT_FALSE(reply.empty());

  // The padding around the topic is trimmed before sending, as the expected body shows. The
  // enumerator has an underscore because short is a C++ keyword; the service receives plain
  // "short".
  CreateOptions options{.about = "  my landlord ", .length = TextLength::short_};
  WriteResult email =
      run(api_->write(WritingAction::email,
                      {.text = "the heating is broken", .token = kToken, .tone = Tone::friendly, .options = options}));
  ASSERT_TRUE(email.result);
  EXPECT_NE(email.result->find("Subject:"), std::string::npos) << *email.result;
  EXPECT_EQ(
      recorder_->sent.back().body,
      R"({"action":"email","text":"the heating is broken","tone":"friendly","about":"my landlord","length":"short"})");
}

TEST_F(HttpSorvaneApiTest, ReadsWriteAnswersAndRefusesOnesWithoutASuggestion) {
  struct Case {
    const char* what;
    std::string body;
    std::optional<WriteResult> expected;  // none: emptyResponse
  };
  // A result counts if it holds anything besides white space, and is then kept as sent with its
  // padding. Replies are trimmed, and blank ones or ones that are not text are dropped: of "
  // Sure, see you then.  ", "" and 5, one is left. When neither a result nor a reply remains, the
  // call fails with emptyResponse even though the status was 200.
  const Case cases[] = {
      {"a result of spaces and no replies", R"({"result":"   ","replies":[]})", std::nullopt},
      {"replies padded, empty and a number", R"({"replies":["  Sure, see you then.  ","",5]})",
       WriteResult{std::nullopt, {"Sure, see you then."}}},
      {"a result that is a number", R"({"result":42})", std::nullopt},
      {"blank replies only", R"({"result":"","replies":["\t\n"," "]})", std::nullopt},
      {"a result is kept untrimmed", R"({"result":"  Kept as sent \n","replies":"not a list"})",
       WriteResult{"  Kept as sent \n", {}}},
      {"nothing at all", "{}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answerNext("POST", "api/v1/write", 200, c.body);
    // Started once and then moved into whichever branch applies, so a single request uses up the
    // fault.
    Task<WriteResult> writing = api_->write(WritingAction::reply, {.text = "hi", .token = kToken});
    if (!c.expected) {
      expectFailure(std::move(writing), SorvaneErrorKind::emptyResponse, kNoSuggestion);
      continue;
    }
    WriteResult result = run(std::move(writing));
    EXPECT_EQ(result.result, c.expected->result);
    EXPECT_EQ(result.replies, c.expected->replies);
  }
}

TEST_F(HttpSorvaneApiTest, MakesNoRequestWhenCancelledBeforeTheCall) {
  auto token = std::make_shared<CancelToken>();
  // Has to come before write, which would otherwise begin its request at once.
  token->cancel();
  expectFailure(api_->write(WritingAction::rewrite, {.text = "hello", .token = kToken, .cancelToken = token}),
                SorvaneErrorKind::cancelled, kCancelled);
  EXPECT_TRUE(recorder_->sent.empty());
  // The service's own count backs up the recorder: no request reached it by another way.
  EXPECT_EQ(stats()["requests"], 0);
  EXPECT_FALSE(token->hasRequest());
}

TEST_F(HttpSorvaneApiTest, FailsWithCancelledWhenCancelledWhileWaiting) {
  addSession(kToken, "Ada", "ada@example.com");
  struct Case {
    const char* what;
    const char* disturbance;
  } cases[] = {
      {"waiting for the head", "delayHeadMs"},
      {"waiting for the body", "stallBodyMs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The name of the disturbance picks the stage that hangs. With the head delayed nothing has
    // arrived when the cancel comes; with the body stalled the head is already there and the call
    // waits for the rest.
    addFault(Json{{"method", "POST"}, {"path", "api/v1/write"}, {c.disturbance, kLongDelayMs}});
    auto token = std::make_shared<CancelToken>();
    bool heldRequest = false;
    // Half a second gives the request time to reach the stage in question, yet is far below the
    // service's 20 seconds, so the call cannot have finished by itself.
    std::optional<SorvaneException> failure =
        cancelAfter(api_->write(WritingAction::rewrite, {.text = "hello", .token = kToken, .cancelToken = token}),
                    token, Millis(500), heldRequest);
    ASSERT_TRUE(failure) << "the call succeeded";
    EXPECT_EQ(failure->kind(), SorvaneErrorKind::cancelled);
    EXPECT_EQ(failure->message(), kCancelled);
    EXPECT_TRUE(heldRequest) << "the token did not hold the request in flight";
    // Once the call has settled the token has let go of the request, so a later cancel cannot
    // reach a finished transfer.
    EXPECT_FALSE(token->hasRequest());
  }
}

TEST_F(HttpSorvaneApiTest, LeavesNoRequestInTheTokenOnceTheCallSettles) {
  addSession(kToken, "Ada", "ada@example.com");
  auto token = std::make_shared<CancelToken>();
  (void)run(api_->write(WritingAction::rewrite, {.text = "hello", .token = kToken, .cancelToken = token}));
  EXPECT_FALSE(token->hasRequest());

  // The same token again, now on the path where the call throws: the request has to be released
  // there as well.
  answerNext("POST", "api/v1/write", 500, "");
  expectFailure(api_->write(WritingAction::rewrite, {.text = "hello", .token = kToken, .cancelToken = token}),
                SorvaneErrorKind::server, "Sorvane is having trouble right now. Try again shortly.");
  EXPECT_FALSE(token->hasRequest());
  // With no request held there is nothing to abort, but the token still records that it was
  // cancelled.
  token->cancel();
  EXPECT_TRUE(token->cancelled());
}

TEST_F(HttpSorvaneApiTest, TimesOutEachStageAtItsLimit) {
  addSession(kToken, "Ada", "ada@example.com");
  // Its own client with a limit of 300 ms; api_ keeps the default one.
  std::unique_ptr<HttpSorvaneApi> impatient = makeApi(kShortLimit);
  for (const char* disturbance : {"delayHeadMs", "stallBodyMs"}) {
    SCOPED_TRACE(disturbance);
    // The limit guards the wait for the head and the reading of the body. The second disturbance
    // sends the head in time and then stalls, so a limit on the head alone would miss it.
    addFault(Json{{"method", "GET"}, {"path", "api/v1/me"}, {disturbance, kLongDelayMs}});
    expectFailure(impatient->me(kToken), SorvaneErrorKind::timeout, kTooSlow);
  }
  // A prompt answer is well within the same limit.
  EXPECT_EQ(run(impatient->me(kToken)).name, "Ada");
}

TEST_F(HttpSorvaneApiTest, TellsConnectionAndProtocolFailuresFromOtherLocalFailures) {
  addSession(kToken, "Ada", "ada@example.com");
  struct Case {
    const char* what;
    Json fault;
    const char* message;
  };
  // All of these have the kind network, and the message tells them apart: trouble with the
  // connection or the protocol reads as unreachable, while a body that arrived but cannot be
  // decoded reads as a local failure. The redirect points back at its own path and is answered 50
  // times, more often than the client is willing to follow.
  const Case cases[] = {
      {"a body cut short", {{"cutBody", true}}, kUnreachable},
      {"endless redirects", {{"redirectTo", "/api/v1/me"}, {"times", 50}}, kUnreachable},
      {"a body that is not UTF-8", {{"invalidUtf8", true}}, kLocalFailure},
      // The body is read before the status is looked at.
      {"a refusal that is not UTF-8",
       {{"status", 500}, {"body", R"({"error":{"message":"broken"}})"}, {"invalidUtf8", true}},
       kLocalFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops what is left of a fault that serves many requests, such as the 50 redirects, before
    // the next case adds its own.
    ASSERT_EQ(control("POST", "test/reset").status, 204);
    Json fault = c.fault;
    fault["method"] = "GET";
    fault["path"] = "api/v1/me";
    addFault(fault);
    expectFailure(api_->me(kToken), SorvaneErrorKind::network, c.message);
  }
}

TEST_F(HttpSorvaneApiTest, RefusesAnswersLongerThanTheCap) {
  addSession(kToken, "Ada", "ada@example.com");
  struct Case {
    const char* what;
    Json fault;
  };
  // One byte over the cap is enough to be refused. The 500 shows that the cap comes before the
  // status: its message, "big", is never used, and the answer counts as unreadable. 6 << 20 is
  // 6,291,456 bytes.
  const Case cases[] = {
      {"a padded account", {{"padBodyTo", kMaxAnswerBytes + 1}}},
      {"a padded refusal", {{"status", 500}, {"body", R"({"error":{"message":"big"}})"}, {"padBodyTo", 6 << 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json fault = c.fault;
    fault["method"] = "GET";
    fault["path"] = "api/v1/me";
    addFault(fault);
    expectFailure(api_->me(kToken), SorvaneErrorKind::server, kUnreadable);
  }
  addFault(Json{{"method", "GET"}, {"path", "api/v1/app/latest"}, {"padBodyTo", 64 << 20}});
  // An overlong answer is a failure even for latestRelease, which treats other answers it cannot
  // use as no release.
  expectFailure(api_->latestRelease(), SorvaneErrorKind::server, kUnreadable);
  addFault(Json{{"method", "POST"}, {"path", "api/v1/write"}, {"padBodyTo", kMaxAnswerBytes + 1}});
  expectFailure(api_->write(WritingAction::rewrite, {.text = "some text", .token = kToken}), SorvaneErrorKind::server,
                kUnreadable);
  // Just within the cap an answer still counts.
  addFault(Json{{"method", "GET"}, {"path", "api/v1/me"}, {"padBodyTo", kMaxAnswerBytes}});
  // The cap is inclusive: an answer of exactly kMaxAnswerBytes is accepted, and the padding does
  // not stop its JSON from being read.
  EXPECT_EQ(run(api_->me(kToken)).name, "Ada");
}

// Deep enough to overflow the stack of either edition if it were built.
TEST_F(HttpSorvaneApiTest, ReadsADeeplyNestedAnswerAsOneItDoesNotUnderstand) {
  addSession(kToken, "Ada", "ada@example.com");
  // The brackets match, so the text is well-formed JSON of 150,000 levels and its depth alone
  // stands against it. The refusal must come as an ordinary result of parsing, not as a crash.
  const std::string deep = "{\"user\":" + std::string(150000, '[') + std::string(150000, ']') + ",\"more\":1}";
  answerNext("GET", "api/v1/me", 200, deep);
  expectFailure(api_->me(kToken), SorvaneErrorKind::server, kUnreadable);
  answerNext("GET", "api/v1/app/latest", 200, deep);
  // The same text that makes me fail counts as no release here, just as a list does.
  EXPECT_EQ(run(api_->latestRelease()), std::nullopt);
  answerNext("GET", "api/v1/me", 500, deep);
  // With a failing status an unreadable body merely loses its message, and the fixed sentence for
  // the status takes its place.
  expectFailure(api_->me(kToken), SorvaneErrorKind::server, "Sorvane is having trouble right now. Try again shortly.");
}

TEST_F(HttpSorvaneApiTest, FollowsRedirectsOnlyWithinTheServicesOrigin) {
  // The same service under another host name is another origin.
  std::string elsewhere = origin_;
  elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "localhost");
  const DeviceInfo device{"device-3", "PC", "OS", "1.2.0"};
  struct Case {
    const char* what;
    int status;
    std::string location;
    SorvaneErrorKind kind;  // of the exchange of a code the service never gave
    // Requests the service counted on the exchange path: 1 is the redirected request alone, 2 adds
    // the one that followed the redirect.
    int exchangesSeen;
  };
  // A 307 or 308 repeats the method and the body, so following one to another host would hand over
  // the code and its verifier. Within the origin the repeated request reaches the real service,
  // whose refusal of the made-up code gives invalidCode instead of network.
  const Case cases[] = {
      {"307 to another host", 307, elsewhere + "api/v1/auth/token", SorvaneErrorKind::network, 1},
      {"308 to another host", 308, elsewhere + "api/v1/auth/token", SorvaneErrorKind::network, 1},
      {"307 within the origin", 307, "/api/v1/auth/token", SorvaneErrorKind::invalidCode, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sets the counts back to zero so that exchangesSeen holds for one case at a time.
    ASSERT_EQ(control("POST", "test/reset").status, 204);
    addFault(Json{{"method", "POST"}, {"path", "api/v1/auth/token"}, {"status", c.status}, {"redirectTo", c.location}});
    std::optional<SorvaneException> failure = failureOf(api_->exchangeCode("code-1", device, repeated("v", 43)));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), c.kind) << failure->message();
    // The 0 is the default for a path the service has not counted yet, so a request that never
    // arrived shows as a wrong number and not as an error.
    EXPECT_EQ(stats()["byPath"].value("api/v1/auth/token", 0), c.exchangesSeen);
  }
  addSession(kToken, "Ada", "ada@example.com");
  addFault(Json{{"method", "GET"}, {"path", "api/v1/me"}, {"redirectTo", elsewhere + "api/v1/me"}});
  // A GET is held to the same rule; its request carries the bearer token.
  expectFailure(api_->me(kToken), SorvaneErrorKind::network, kUnreachable);
  addFault(Json{{"method", "GET"}, {"path", "api/v1/me"}, {"status", 301}, {"redirectTo", origin_ + "api/v1/me"}});
  // An absolute location is followed as long as its origin is the service's own.
  EXPECT_EQ(run(api_->me(kToken)).name, "Ada");
}

TEST_F(HttpSorvaneApiTest, NeverSendsAStateChangingRequestTwice) {
  addSession(kToken, "Ada", "ada@example.com");
  const DeviceInfo device{"device-4", "PC", "OS", "1.2.0"};
  struct Case {
    const char* what;
    const char* path;
    // The two calls return different types, so each is wrapped in a coroutine that drops the
    // result and returns Task<void>. A coroutine lambda reads its captures through the closure
    // object, so the closures have to live until the call ends; the table keeps them alive
    // throughout the loop.
    std::function<Task<void>()> call;
  };
  const Case cases[] = {
      {"the code exchange", "api/v1/auth/token",
       [&]() -> Task<void> { (void)co_await api_->exchangeCode("code-2", device, repeated("v", 43)); }},
      {"a write", "api/v1/write",
       [&]() -> Task<void> { (void)co_await api_->write(WritingAction::rewrite, {.text = "text", .token = kToken}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the counts and faults but not the session added above, which the next call still
    // depends on.
    ASSERT_EQ(control("POST", "test/reset").status, 204);
    // A kept-alive connection the request could go out on...
    EXPECT_EQ(run(api_->me(kToken)).name, "Ada");
    // ...and a service that reads the request, acts on it and dies.
    addFault(Json{{"method", "POST"}, {"path", c.path}, {"dropConnection", true}});
    expectFailure(c.call(), SorvaneErrorKind::network, kUnreachable);
    // The count is taken at the service: 1 means that the request arrived and was not repeated
    // after the connection dropped. A second try could use up a code or produce a text twice.
    EXPECT_EQ(stats()["byPath"].value(c.path, 0), 1);
  }
}

TEST_F(HttpSorvaneApiTest, FailsWithCouldntReachWhenNothingListens) {
  // Port 1 on the loopback address has no listener: the connection is refused.
  HttpSorvaneApi unreachable(*Uri::parse("http://127.0.0.1:1/"), *recorder_);
  // A refused connection is of the kind network and not timeout. latestRelease throws here as
  // well: none is kept for a service that answered without a usable release.
  expectFailure(unreachable.latestRelease(), SorvaneErrorKind::network, kUnreachable);
}

}  // namespace
}  // namespace sorvane
