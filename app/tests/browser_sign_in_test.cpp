// The browser sign-in: its pure pieces, then whole attempts on the
// virtual-time loop with the real loopback listener and a real HTTP client
// playing the browser. The service client is a test double here; the sign-in
// end-to-end test runs it against the real service.
#include "app/services/browser_sign_in.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/tests/sign_in_test_support.h"
#include "base/base64url.h"
#include "base/http_client.h"
#include "base/http_request_reader.h"
#include "base/testing/test_loop.h"

namespace sorvane {

// Stays outside the unnamed namespace because gtest finds it through the enum's own namespace.
// Failed comparisons then print the kind by name.
void PrintTo(SorvaneErrorKind kind, std::ostream* os) { *os << memberName(kind); }

namespace {

using testing_support::browse;
using testing_support::callbackUrl;
using testing_support::FakeSorvaneApi;
using testing_support::Page;
using testing_support::pumpUntil;
using testing_support::queryOf;
using testing_support::queryValueOf;

constexpr Millis kTimeout{300'000};
// Longer than the listener stays open after answering a callback.
constexpr Millis kAfterGrace{5'000};

// Nothing has to listen here: the fixture's opener just records the page's address, and the tests
// go straight to the callback on the loopback port.
const Uri kBase = *Uri::parse("http://127.0.0.1:9/");

// Accepts an empty text and rejects the padding sign "=", so callers check the length separately.
bool isBase64UrlText(const std::string& text) {
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Goes through the real request reader, so answerCallback sees a target split and decoded as it
// would be from a socket. The whole request is fed at once and has no body, not even for a POST;
// anything short of a complete request throws.
ReceivedRequest requestOf(const std::string& method, const std::string& target) {
  HttpRequestReader reader;
  std::string raw = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  if (reader.feed(raw) != HttpRequestReader::Outcome::complete) throw std::runtime_error("unreadable: " + raw);
  return reader.takeRequest();
}

// ---------------------------------------------------------------------------
// Pure pieces.

TEST(RandomToken, GivesUnpaddedBase64UrlOfTheRequestedBytes) {
  // Three bytes make four characters, and a rest of one or two bytes makes two or three. So 48
  // bytes give 64 characters, while 32 bytes are ten full groups and a rest of two: 40 + 3 = 43.
  struct Case {
    std::size_t bytes;
    std::size_t characters;
  } cases[] = {{48, 64}, {24, 32}, {1, 2}, {2, 3}, {32, 43}};
  for (const Case& c : cases) {
    std::string token = randomToken(c.bytes);
    EXPECT_EQ(token.size(), c.characters) << c.bytes;
    EXPECT_TRUE(isBase64UrlText(token)) << token;
    std::optional<std::vector<std::uint8_t>> decoded = base64UrlDecode(token);
    ASSERT_TRUE(decoded) << token;
    EXPECT_EQ(decoded->size(), c.bytes);
  }
  // 384 random bits: equal twice only when the source is broken.
  EXPECT_NE(randomToken(48), randomToken(48));
}

TEST(ChallengeFor, IsTheUnpaddedBase64UrlOfTheVerifiersSha256) {
  // Reference values computed independently (Python hashlib and base64).
  struct Case {
    const char* verifier;
    const char* challenge;
  } cases[] = {
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "ZtNPunH49FD35FWYhT5Tv8I7vRKQJ8uxMaL0_9eHjNA"},
      {"abc-_~.XYZ0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU",
       "deIAAQSSsTQmiXnadzng80lw4j8l-nHfVtOhXcA8ySc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(challengeFor(c.verifier), c.challenge) << c.verifier;
  }
  std::string challenge = challengeFor(randomToken(48));
  // A SHA-256 digest is 32 bytes whatever the verifier's length, hence 43 characters without
  // padding.
  EXPECT_EQ(challenge.size(), 43u);
  EXPECT_TRUE(isBase64UrlText(challenge));
}

TEST(ConnectUriFor, ListsItsParametersInOrderUnderTheBase) {
  DeviceInfo device{"0f8e6c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b", "Ada's PC & more = 100% ü", "Linux", "1.2.0"};
  // The base keeps its /sub/ folder but loses ?x=1 and #frag. The name holds the characters that
  // would break a query: "&" and "=" must be escaped or they would start new parameters, "%"
  // becomes %25, and "ü" becomes its two UTF-8 bytes %C3%BC. Reading the query back has to give
  // five parameters and the exact name.
  Uri uri = connectUriFor(*Uri::parse("https://sorvane.example/sub/?x=1#frag"), "CH", "ST", 49152, device);
  EXPECT_EQ(uri.toString(),
            "https://sorvane.example/sub/app/connect?challenge=CH&state=ST&port=49152"
            "&device=0f8e6c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b&name=Ada%27s%20PC%20%26%20more%20%3D%20100%25%20%C3%BC");
  HttpFields query = queryOf(uri);
  ASSERT_EQ(query.size(), 5u);
  EXPECT_EQ(query[4].second, device.name);

  // An empty name still gets its parameter, so the list keeps the same five entries.
  EXPECT_EQ(connectUriFor(kBase, "C", "S", 1, {"id", "", "", ""}).toString(),
            "http://127.0.0.1:9/app/connect?challenge=C&state=S&port=1&device=id&name=");
}

TEST(ResolveServicePath, ReplacesTheLastSegmentAndDropsQueryAndFragment) {
  // Whatever follows the last slash is replaced. In /api/ that is nothing, so the folder survives;
  // in /api/v1 it is v1, which goes. A base without a path resolves from the root.
  struct Case {
    const char* base;
    const char* resolved;
  } cases[] = {
      {"http://127.0.0.1:8765/", "http://127.0.0.1:8765/dashboard"},
      {"https://sorvane.example/api/", "https://sorvane.example/api/dashboard"},
      {"https://sorvane.example/api/v1?x=1#y", "https://sorvane.example/api/dashboard"},
      {"https://sorvane.example", "https://sorvane.example/dashboard"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveServicePath(*Uri::parse(c.base), "dashboard").toString(), c.resolved) << c.base;
  }
}

TEST(AnswerCallback, AcceptsOnlyAGetOfTheCallbackWithTheStateAndACodeOrError) {
  const std::string state = "the-state";
  // The rule behind the rows: a GET of exactly /callback, one state equal to the expected one, and
  // at least one of code and error, neither of them repeated. An empty value counts as present,
  // which is why "code=" is accepted alone but refused as a second code. A repeated state is
  // refused even when both copies are right.
  struct Case {
    const char* what;
    std::string method;
    std::string target;
    int status;
    const char* heading;
    const char* text;
    bool valid;
  };
  const char* kSignedIn = "You're signed in";
  const char* kSignedInText = "You can close this tab and go back to Sorvane.";
  const char* kCancelled = "Sign-in cancelled";
  const char* kCancelledText = "You can close this tab.";
  const char* kWrong = "Something went wrong";
  const char* kWrongText = "Go back to Sorvane and try signing in again.";
  const Case cases[] = {
      {"a code", "GET", "/callback?state=the-state&code=c1", 200, kSignedIn, kSignedInText, true},
      {"an error", "GET", "/callback?state=the-state&error=access_denied", 200, kCancelled, kCancelledText, true},
      {"both", "GET", "/callback?code=c1&error=x&state=the-state", 200, kSignedIn, kSignedInText, true},
      {"an empty code still counts", "GET", "/callback?state=the-state&code=", 200, kSignedIn, kSignedInText, true},
      {"neither code nor error", "GET", "/callback?state=the-state", 400, kWrong, kWrongText, false},
      {"a wrong state", "GET", "/callback?state=other&code=c1", 400, kWrong, kWrongText, false},
      {"no state", "GET", "/callback?code=c1", 400, kWrong, kWrongText, false},
      {"a state that only starts right", "GET", "/callback?state=the-state2&code=c1", 400, kWrong, kWrongText, false},
      {"a POST", "POST", "/callback?state=the-state&code=c1", 400, kWrong, kWrongText, false},
      {"a HEAD", "HEAD", "/callback?state=the-state&code=c1", 400, kWrong, kWrongText, false},
      {"another path", "GET", "/other?state=the-state&code=c1", 400, kWrong, kWrongText, false},
      {"a longer path", "GET", "/callback/x?state=the-state&code=c1", 400, kWrong, kWrongText, false},
      {"a trailing slash", "GET", "/callback/?state=the-state&code=c1", 400, kWrong, kWrongText, false},
      {"another case", "GET", "/Callback?state=the-state&code=c1", 400, kWrong, kWrongText, false},
      {"the root", "GET", "/", 400, kWrong, kWrongText, false},
      {"the state twice, the right one first", "GET", "/callback?state=the-state&state=other&code=c1", 400, kWrong,
       kWrongText, false},
      {"the right state twice", "GET", "/callback?state=the-state&code=c1&state=the-state", 400, kWrong, kWrongText,
       false},
      {"the code twice", "GET", "/callback?state=the-state&code=c1&code=c2", 400, kWrong, kWrongText, false},
      {"an empty second code", "GET", "/callback?state=the-state&code=c1&code=", 400, kWrong, kWrongText, false},
      {"the error twice", "GET", "/callback?state=the-state&error=a&error=b", 400, kWrong, kWrongText, false},
  };
  for (const Case& c : cases) {
    CallbackOutcome outcome = answerCallback(requestOf(c.method, c.target), state);
    EXPECT_EQ(outcome.valid, c.valid) << c.what;
    EXPECT_EQ(outcome.response.status, c.status) << c.what;
    const std::string& body = outcome.response.body;
    EXPECT_NE(body.find(std::string("<h1>") + c.heading + "</h1>"), std::string::npos) << c.what << "\n" << body;
    EXPECT_NE(body.find(std::string("<p>") + c.text + "</p>"), std::string::npos) << c.what << "\n" << body;
    // Compares the whole list, so an extra header or another order fails as well, for accepted and
    // refused requests alike.
    HttpFields expectedHeaders{{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
    EXPECT_EQ(outcome.response.headers, expectedHeaders) << c.what;
  }
}

TEST(AnswerCallback, WritesOneSmallStyledPageAndReflectsNothingOfTheRequest) {
  // The state decodes to <script>, which is also the expected state, so the request is valid and
  // gets the success page. Echoing either value without escaping would put <script> or <b> into
  // the body.
  CallbackOutcome outcome =
      answerCallback(requestOf("GET", "/callback?state=%3Cscript%3E&code=%3Cb%3Ex%3C%2Fb%3E"), "<script>");
  const std::string& body = outcome.response.body;
  EXPECT_TRUE(outcome.valid);
  EXPECT_EQ(body.rfind("<!DOCTYPE html>", 0), 0u);
  for (const char* piece :
       {"<html lang=\"en\">", "<meta charset=\"utf-8\">", "<title>Sorvane</title>", "background: #f0fdf4",
        "font-family: \"Segoe UI\", system-ui, sans-serif", "padding: 40px 48px", "border-radius: 16px",
        "box-shadow: 0 4px 24px #0001", "text-align: center", "margin: 0 0 8px; font-size: 22px; color: #065f2a",
        "color: #4b5563", "height: 100%"}) {
    EXPECT_NE(body.find(piece), std::string::npos) << piece;
  }
  EXPECT_EQ(body.find("<script>"), std::string::npos);
  EXPECT_EQ(body.find("<b>"), std::string::npos);
  EXPECT_LT(body.size(), 2048u);
}

// ---------------------------------------------------------------------------
// Whole attempts.

class BrowserSignInTest : public testing::Test {
 protected:
  // The opener handed over is the fixture's own open(), so no browser is started. The test that
  // destroys signIn_ calls this again to get a new one.
  void SetUp() override {
    signIn_ = std::make_unique<BrowserSignIn>(
        api_, kBase, [this](const Uri& uri) { return open(uri); }, kTimeout);
  }

  // Plays the step that opens the browser: records the page, then answers openSucceeds_ at once.
  // With holdOpen_ set it waits until the test completes openAnswer_, which leaves room to act
  // while the browser is still starting.
  Task<bool> open(Uri uri) {
    opened_.push_back(uri);
    if (holdOpen_) {
      // Shared between this coroutine and the fixture, so the completer outlives its wait even if
      // a later call replaces openAnswer_.
      auto answer = std::make_shared<Completer<bool>>();
      openAnswer_ = answer;
      Completer<bool>::Future answered = answer->future();
      co_return co_await answered;
    }
    co_return openSucceeds_;
  }

  // Starts a run and waits until the browser has been sent to the page.
  Task<SignInResult> start() {
    // Counting from the current size makes sure that this run opened a page, and exactly one,
    // rather than finding the page of an earlier run. The task returned may already be done, as it
    // is when the opener answers false.
    std::size_t before = opened_.size();
    Task<SignInResult> running = signIn_->run(device_);
    loop_.runUntilIdle();
    if (opened_.size() != before + 1) throw std::runtime_error("the browser was not opened");
    return running;
  }

  // The newest page, so start() has to come first. The reference does not survive another start(),
  // which grows the vector; tests that need an earlier page take a copy.
  const Uri& connect() const { return opened_.back(); }
  std::string state() const { return queryValueOf(connect(), "state"); }

  // Sends what the browser would send back, to the port named in the newest page. The state is not
  // added here, so a test can leave it out, forge it or repeat it.
  Page callback(const std::string& query, const std::string& path = "/callback", const std::string& method = "GET") {
    return browse(loop_, *client_, callbackUrl(connect(), query, path), method);
  }

  // Whether anything still accepts connections on the port of `uri`'s attempt.
  bool portAnswers(const Uri& uri) {
    // A request with an empty query is enough, since even the error page proves that something
    // listens. A failure to connect is the one error taken as a closed port; the others are
    // rethrown, so that a stalled or broken exchange does not pass for one.
    Task<Page> fetching = testing_support::fetchPage(*client_, callbackUrl(uri, ""));
    pumpUntil(loop_, [&] { return fetching.done(); });
    try {
      (void)fetching.await_resume();
      return true;
    } catch (const HttpError& e) {
      if (e.kind() == HttpErrorKind::connect) return false;
      throw;
    }
  }

  // Gives nullopt when the task succeeded. Exceptions of other types pass through and fail the
  // test, and a task that has not ended throws instead of being waited for.
  template <class T>
  std::optional<SorvaneException> failureOf(Task<T>& task) {
    if (!task.done()) throw std::runtime_error("the run has not ended");
    try {
      (void)task.await_resume();
    } catch (const SorvaneException& e) {
      return e;
    }
    return std::nullopt;
  }

  void expectFailure(Task<SignInResult>& task, SorvaneErrorKind kind, const std::string& message) {
    std::optional<SorvaneException> failure = failureOf(task);
    // A failed ASSERT leaves this helper, not the test that called it, but it keeps the lines
    // below from reading an empty optional.
    ASSERT_TRUE(failure) << "the run succeeded";
    EXPECT_EQ(failure->kind(), kind);
    EXPECT_EQ(failure->message(), message);
  }

  // Members are destroyed from the bottom up: signIn_ goes before api_ and the fields its opener
  // uses, and client_ goes before the loop it was created on. Keep this order when adding members.
  TestLoop loop_;
  std::unique_ptr<HttpClient> client_ = HttpClient::create(loop_, {});
  FakeSorvaneApi api_;
  DeviceInfo device_{"0f8e6c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b", "Test PC", "Linux 6.1", "1.2.0"};
  std::vector<Uri> opened_;
  bool openSucceeds_ = true;
  bool holdOpen_ = false;
  std::shared_ptr<Completer<bool>> openAnswer_;
  std::unique_ptr<BrowserSignIn> signIn_;
};

TEST_F(BrowserSignInTest, ExchangesTheCallbacksCodeWithTheVerifierOfItsChallenge) {
  Task<SignInResult> running = start();
  EXPECT_TRUE(signIn_->hasServer());
  ASSERT_EQ(signIn_->lastUrl(), connect());
  EXPECT_EQ(connect().path(), "/app/connect");
  HttpFields query = queryOf(connect());
  ASSERT_EQ(query.size(), 5u);
  EXPECT_EQ(query[0].first, "challenge");
  EXPECT_EQ(query[1].first, "state");
  EXPECT_EQ(query[2].first, "port");
  EXPECT_EQ(query[3], (std::pair<std::string, std::string>{"device", device_.id}));
  EXPECT_EQ(query[4], (std::pair<std::string, std::string>{"name", device_.name}));
  // 24 random bytes as base64url, by the arithmetic of the token test: 24 / 3 * 4 = 32. The
  // verifier's 64 characters further down are 48 bytes.
  EXPECT_EQ(state().size(), 32u);
  EXPECT_TRUE(isBase64UrlText(state()));

  Page page = callback("state=" + state() + "&code=one-time-code");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("You're signed in"), std::string::npos);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.header("Cache-Control"), "no-store");

  loop_.runUntilIdle();
  ASSERT_TRUE(running.done());
  SignInResult result = running.await_resume();
  EXPECT_EQ(result.token, api_.exchangeResult.token);
  EXPECT_EQ(result.account.email, "ada@example.com");

  ASSERT_EQ(api_.exchanges.size(), 1u);
  const FakeSorvaneApi::Exchange& exchange = api_.exchanges[0];
  EXPECT_EQ(exchange.code, "one-time-code");
  EXPECT_EQ(exchange.device.id, device_.id);
  EXPECT_EQ(exchange.device.name, device_.name);
  EXPECT_EQ(exchange.device.os, device_.os);
  EXPECT_EQ(exchange.device.appVersion, device_.appVersion);
  EXPECT_EQ(exchange.verifier.size(), 64u);
  EXPECT_TRUE(isBase64UrlText(exchange.verifier));
  // Ties the two halves together: the verifier stays out of the address, where just its hash
  // appears, and is first handed over with the code.
  EXPECT_EQ(challengeFor(exchange.verifier), queryValueOf(connect(), "challenge"));

  // The page stays, the listener does not.
  EXPECT_EQ(signIn_->lastUrl(), connect());
  EXPECT_FALSE(signIn_->hasServer());
  // hasServer() is already false once the run has ended, but the port may go on answering for a
  // moment so that the page can be delivered. Probing it before this step could still find it
  // open.
  loop_.advance(kAfterGrace);
  EXPECT_FALSE(portAnswers(connect()));
}

TEST_F(BrowserSignInTest, ForgedOrStrayRequestsGetTheErrorPageAndNeverEndTheAttempt) {
  Task<SignInResult> running = start();
  struct Case {
    const char* what;
    std::string path;
    std::string method;
    std::string query;
  };
  // Apart from the rows about the state itself, each row carries the right state, so it is refused
  // for the one fault it names.
  const std::string right = state();
  const Case cases[] = {
      {"a wrong path", "/callbacks", "GET", "state=" + right + "&code=c"},
      {"the root", "/", "GET", "state=" + right + "&code=c"},
      {"a POST", "/callback", "POST", "state=" + right + "&code=c"},
      {"a wrong state with a code", "/callback", "GET", "state=forged&code=c"},
      {"a wrong state with an error", "/callback", "GET", "state=forged&error=access_denied"},
      {"no state", "/callback", "GET", "code=c"},
      {"neither code nor error", "/callback", "GET", "state=" + right},
      {"the state twice", "/callback", "GET", "state=" + right + "&state=" + right + "&code=c"},
      {"the code twice", "/callback", "GET", "state=" + right + "&code=c&code=d"},
  };
  // All the requests go to the same attempt. After each one the loop runs dry before the checks,
  // so an end that was merely queued would be noticed.
  for (const Case& c : cases) {
    Page page = callback(c.query, c.path, c.method);
    EXPECT_EQ(page.status, 400) << c.what;
    EXPECT_NE(page.body.find("Something went wrong"), std::string::npos) << c.what;
    loop_.runUntilIdle();
    EXPECT_FALSE(running.done()) << c.what;
    EXPECT_TRUE(signIn_->hasServer()) << c.what;
  }
  EXPECT_TRUE(api_.exchanges.empty());

  // The same state still works after all those refusals, so a failed guess neither uses it up nor
  // closes the port.
  EXPECT_EQ(callback("state=" + right + "&code=real").status, 200);
  loop_.runUntilIdle();
  ASSERT_TRUE(running.done());
  EXPECT_NO_THROW((void)running.await_resume());
  ASSERT_EQ(api_.exchanges.size(), 1u);
  EXPECT_EQ(api_.exchanges[0].code, "real");
}

TEST_F(BrowserSignInTest, FailsAsCancelledInTheBrowserWhenTheCallbackCarriesAnError) {
  struct Case {
    const char* what;
    std::string extra;
    const char* heading;
  } cases[] = {
      {"an error alone", "&error=access_denied", "Sign-in cancelled"},
      {"an error beside a code", "&code=c&error=access_denied", "You're signed in"},
  };
  // With both a code and an error, the page follows the code and says "signed in", while the run
  // follows the error and fails without an exchange. The second round also shows that the same
  // object can run again after a cancelled attempt.
  for (const Case& c : cases) {
    Task<SignInResult> running = start();
    Page page = callback("state=" + state() + c.extra);
    EXPECT_EQ(page.status, 200) << c.what;
    EXPECT_NE(page.body.find(c.heading), std::string::npos) << c.what;
    loop_.runUntilIdle();
    ASSERT_TRUE(running.done()) << c.what;
    expectFailure(running, SorvaneErrorKind::cancelled, "Sign-in was cancelled in the browser.");
    EXPECT_FALSE(signIn_->hasServer()) << c.what;
  }
  EXPECT_TRUE(api_.exchanges.empty());
}

TEST_F(BrowserSignInTest, LaterCallbacksGetThePageButChangeNothing) {
  // The held exchange keeps the run going after its first valid callback, so the later ones reach
  // an attempt that has a code but no result yet.
  api_.holdExchange();
  Task<SignInResult> running = start();
  EXPECT_EQ(callback("state=" + state() + "&code=first").status, 200);
  loop_.runUntilIdle();
  ASSERT_EQ(api_.exchanges.size(), 1u);

  // A reload of the tab, and a second callback with another outcome.
  Page reload = callback("state=" + state() + "&code=second");
  EXPECT_EQ(reload.status, 200);
  EXPECT_NE(reload.body.find("You're signed in"), std::string::npos);
  EXPECT_EQ(callback("state=" + state() + "&error=access_denied").status, 200);

  api_.release();
  loop_.runUntilIdle();
  ASSERT_TRUE(running.done());
  EXPECT_NO_THROW((void)running.await_resume());
  // The first valid callback decides: neither the second code nor the error reaches the run,
  // although both got a page with status 200.
  ASSERT_EQ(api_.exchanges.size(), 1u);
  EXPECT_EQ(api_.exchanges[0].code, "first");
}

TEST_F(BrowserSignInTest, GivesUpAfterThreeHundredSecondsWithoutAValidCallback) {
  Task<SignInResult> running = start();
  EXPECT_EQ(callback("state=forged&code=c").status, 400);
  // 299,999 ms have passed here and the attempt still waits; the next millisecond completes the
  // 300,000.
  loop_.advance(kTimeout - Millis(1));
  EXPECT_FALSE(running.done());
  EXPECT_TRUE(signIn_->hasServer());

  loop_.advance(Millis(1));
  ASSERT_TRUE(running.done());
  expectFailure(running, SorvaneErrorKind::timeout, "Signing in took too long. Please try again.");
  EXPECT_FALSE(signIn_->hasServer());
  EXPECT_FALSE(portAnswers(connect()));
  EXPECT_TRUE(api_.exchanges.empty());
  // The attempt leaves no timer behind, neither for its own limit nor for the listener.
  EXPECT_EQ(loop_.pendingTimers(), 0u);
}

TEST_F(BrowserSignInTest, EndsTheWaitingAttemptWhenCancelledDisposedOrDestroyed) {
  enum class How { cancel, dispose, destroy };
  for (How how : {How::cancel, How::dispose, How::destroy}) {
    // The trace prints 0 for cancel, 1 for dispose and 2 for destroy.
    SCOPED_TRACE(static_cast<int>(how));
    Task<SignInResult> running = start();
    // A copy, because the page is still needed for the port check after signIn_ is gone.
    Uri page = connect();
    switch (how) {
      case How::cancel: {
        Task<void> cancelling = signIn_->cancel();
        loop_.runUntilIdle();
        EXPECT_TRUE(cancelling.done());
        break;
      }
      case How::dispose:
        // The next round starts on this same object, so dispose() has to end the attempt without
        // making later runs impossible.
        signIn_->dispose();
        break;
      case How::destroy:
        // The task outlives the object that made it and must still end, as cancelled, rather than
        // wait forever.
        signIn_.reset();
        break;
    }
    loop_.runUntilIdle();
    ASSERT_TRUE(running.done());
    expectFailure(running, SorvaneErrorKind::cancelled, "Sign-in cancelled.");
    if (signIn_) {
      EXPECT_FALSE(signIn_->hasServer());
      EXPECT_EQ(signIn_->lastUrl(), page);
    }
    EXPECT_FALSE(portAnswers(page));
    EXPECT_TRUE(api_.exchanges.empty());
    if (!signIn_) SetUp();
  }
  // Nothing is left to time out.
  EXPECT_EQ(loop_.pendingTimers(), 0u);
}

TEST_F(BrowserSignInTest, CancelWithNoAttemptDoesNothing) {
  Task<void> cancelling = signIn_->cancel();
  loop_.runUntilIdle();
  EXPECT_TRUE(cancelling.done());
  EXPECT_FALSE(signIn_->hasServer());
  EXPECT_EQ(signIn_->lastUrl(), std::nullopt);
}

TEST_F(BrowserSignInTest, FailsWhenTheBrowserDoesNotStartUnlessCancelledMeanwhile) {
  openSucceeds_ = false;
  Task<SignInResult> refused = start();
  // start() has already run the loop dry, so a refused opening ends the run without further steps.
  ASSERT_TRUE(refused.done());
  expectFailure(refused, SorvaneErrorKind::network,
                "Sorvane couldn't open your browser. Use \"Open the page again\" or copy the link.");
  EXPECT_FALSE(signIn_->hasServer());
  // The address outlives the failure, since the message tells the user to open the page again or
  // copy the link.
  EXPECT_TRUE(signIn_->lastUrl().has_value());
  EXPECT_FALSE(portAnswers(connect()));

  holdOpen_ = true;
  Task<SignInResult> running = start();
  // The cancel comes first and the opener's false second. By itself that false would fail the run
  // as a network error, as above; here the earlier cancel decides which error is reported.
  Task<void> cancelling = signIn_->cancel();
  openAnswer_->complete(false);
  loop_.runUntilIdle();
  ASSERT_TRUE(running.done());
  expectFailure(running, SorvaneErrorKind::cancelled, "Sign-in cancelled.");
}

TEST_F(BrowserSignInTest, CancelDuringTheExchangeOnlyClosesTheListener) {
  api_.holdExchange();
  Task<SignInResult> running = start();
  EXPECT_EQ(callback("state=" + state() + "&code=c").status, 200);
  loop_.runUntilIdle();
  ASSERT_EQ(api_.exchanges.size(), 1u);

  // Once a code is being exchanged, cancelling no longer ends the run: the port closes at once,
  // without the time to spare that a normal end needs, and the result still arrives after
  // release().
  Task<void> cancelling = signIn_->cancel();
  loop_.runUntilIdle();
  EXPECT_FALSE(signIn_->hasServer());
  EXPECT_FALSE(portAnswers(connect()));
  EXPECT_FALSE(running.done());

  api_.release();
  loop_.runUntilIdle();
  ASSERT_TRUE(running.done());
  EXPECT_EQ(running.await_resume().token, api_.exchangeResult.token);
}

TEST_F(BrowserSignInTest, ASecondRunCancelsTheFirstAndWaitsOnItsOwnPortAndState) {
  Task<SignInResult> first = start();
  // Copied before the second start(), which moves what connect() refers to.
  Uri firstPage = connect();
  Task<SignInResult> second = start();
  Uri secondPage = connect();
  loop_.runUntilIdle();

  ASSERT_TRUE(first.done());
  expectFailure(first, SorvaneErrorKind::cancelled, "Sign-in cancelled.");
  EXPECT_FALSE(portAnswers(firstPage));
  // Separate ports, states and challenges keep a late callback for the first page from completing
  // the second attempt.
  EXPECT_NE(queryValueOf(firstPage, "port"), queryValueOf(secondPage, "port"));
  EXPECT_NE(queryValueOf(firstPage, "state"), queryValueOf(secondPage, "state"));
  EXPECT_NE(queryValueOf(firstPage, "challenge"), queryValueOf(secondPage, "challenge"));
  EXPECT_EQ(signIn_->lastUrl(), secondPage);
  EXPECT_TRUE(signIn_->hasServer());

  // The first attempt's state means nothing to the second.
  EXPECT_EQ(callback("state=" + queryValueOf(firstPage, "state") + "&code=c").status, 400);
  EXPECT_EQ(callback("state=" + queryValueOf(secondPage, "state") + "&code=c2").status, 200);
  loop_.runUntilIdle();
  ASSERT_TRUE(second.done());
  EXPECT_NO_THROW((void)second.await_resume());
  ASSERT_EQ(api_.exchanges.size(), 1u);
  EXPECT_EQ(api_.exchanges[0].code, "c2");
}

TEST_F(BrowserSignInTest, PassesTheExchangesFailureOn) {
  api_.exchangeFailure = SorvaneException(SorvaneErrorKind::invalidCode, "Signing in didn't finish. Please try again.");
  Task<SignInResult> running = start();
  // The browser gets the success page although the exchange fails: the page answers the callback,
  // not the exchange.
  EXPECT_EQ(callback("state=" + state() + "&code=used").status, 200);
  loop_.runUntilIdle();
  ASSERT_TRUE(running.done());
  expectFailure(running, SorvaneErrorKind::invalidCode, "Signing in didn't finish. Please try again.");
  EXPECT_FALSE(signIn_->hasServer());
}

TEST_F(BrowserSignInTest, PassesAFailureOfTheBrowserOpenerOnUnchanged) {
  // This lambda is no coroutine, so the exception leaves the call itself instead of being kept in
  // a task. run() is called directly because start() insists on a recorded page, and this opener
  // records none.
  signIn_ = std::make_unique<BrowserSignIn>(
      api_, kBase, [](const Uri&) -> Task<bool> { throw std::runtime_error("no opener"); }, kTimeout);
  Task<SignInResult> running = signIn_->run(device_);
  loop_.runUntilIdle();
  ASSERT_TRUE(running.done());
  // The original type has to come out, not a SorvaneException wrapped around it.
  EXPECT_THROW((void)running.await_resume(), std::runtime_error);
  EXPECT_FALSE(signIn_->hasServer());
}

}  // namespace
}  // namespace sorvane
