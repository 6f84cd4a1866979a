// The HTTP client against the real sorvane-service on 127.0.0.1. The same
// source runs natively on Linux (libcurl) and, cross-built, under Wine
// (WinHTTP); with_service.sh starts the service around the test binary and
// passes its origin in SORVANE_TEST_SERVICE.
#include "base/http_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/task.h"

#ifdef _WIN32
#include "base/win32_loop.h"
#else
#include "base/run_loop.h"
#endif

namespace sorvane {

// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of
// HttpErrorKind and not in the unnamed one below.
void PrintTo(HttpErrorKind kind, std::ostream* os) {
  // Indexed by the enumerator's value, so the names must keep the order and number of the
  // enumerators in HttpErrorKind.
  static const char* const kNames[] = {"timeout", "connect", "protocol", "aborted", "other"};
  *os << kNames[static_cast<int>(kind)];
}

namespace {

#ifdef _WIN32
using IntegrationLoop = Win32Loop;
#else
using IntegrationLoop = RunLoop;
#endif

// Stage limit for waits that should succeed.
constexpr Millis kLimit{15000};
// A limit that a disturbed answer always overruns.
constexpr Millis kShortLimit{300};
// Service-side delays: far beyond kShortLimit, and beyond anything the test
// waits for while the delayed answer is meant to be still pending.
constexpr int kLongDelayMs = 20000;
// How long the loop may run for one step before the test gives up on it.
constexpr Millis kGuard{60000};

struct Response {
  HttpResponseHead head;
  std::string body;
};

// Takes the pointer by value so that the coroutine itself keeps the transfer alive while it is
// suspended; callers pass the result of open() directly and hold no other reference. The limit
// applies to the head and the body separately, so with kLimit a fetch may take up to 30 seconds,
// still within kGuard.
Task<Response> fetch(std::shared_ptr<HttpTransfer> transfer, Millis limit = kLimit) {
  HttpResponseHead head = co_await transfer->head(limit);
  std::string body = co_await transfer->readBody(limit);
  co_return Response{std::move(head), std::move(body)};
}

std::string readFile(const std::string& path) {
  // Binary mode keeps Windows from translating line ends, which would spoil the comparison with
  // downloaded bytes.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Text of exactly `size` bytes whose pieces are numbered, so that lost, repeated or swapped data
// shows in a comparison. For 20, three pieces of 9 bytes make 27, and the cut leaves "piece 0;
// piece 1; pi".
std::string patterned(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) text += "piece " + std::to_string(i) + "; ";
  text.resize(size);
  return text;
}

// Gives each test a loop, a client on that loop and a service that has just been reset. The
// client's work advances only while the loop runs, so the tests go through run(), errorOf() or
// idle(); a task that is merely held stays where it is.
class HttpClientTest : public testing::Test {
 protected:
  void SetUp() override {
    // The variable may be absent or empty; both end the set-up, and GoogleTest then skips the test
    // body.
    const char* origin = std::getenv("SORVANE_TEST_SERVICE");
    ASSERT_TRUE(origin && *origin) << "SORVANE_TEST_SERVICE is not set: run this test through "
                                      "base/tests/with_service.sh (ctest -R Http does)";
    origin_ = origin;
    client_ = HttpClient::create(loop_, {Millis(5000), "Sorvane-Test/1.0"});
    // Clears what earlier tests left in the service, which the tests that compare exact counts
    // from stats() depend on. It also shows early that the service can be reached.
    ASSERT_EQ(call("POST", "test/reset").head.status, 204);
  }

  // Runs the loop until `task` is done and gives its outcome.
  template <class T>
  T run(Task<T> task) {
    // kGuard is longer than the limits the tests usually pass, so a wait that works as intended
    // ends by its own time-out first. Reaching the guard means the task hangs.
    if (!loop_.runUntil([&] { return task.done(); }, kGuard)) throw std::runtime_error("the task did not finish");
    // Returns the task's value or rethrows the exception it ended with, which is how HttpError
    // gets to errorOf().
    return task.await_resume();
  }

  // Gives the kind of the HttpError the task failed with, or nothing if it succeeded. Other
  // exceptions, such as the one run() throws for a hanging task, pass through and fail the test.
  template <class T>
  std::optional<HttpErrorKind> errorOf(Task<T> task) {
    try {
      (void)run(std::move(task));
    } catch (const HttpError& e) {
      return e.kind();
    }
    return std::nullopt;
  }

  // Lets the loop deliver whatever arrives for a moment.
  void idle(Millis duration) {
    // The condition is never met, so the loop runs for the full duration; the result carries no
    // news.
    loop_.runUntil([] { return false; }, duration);
  }

  // Only builds the request, so a test can change fields such as followRedirects before opening
  // it.
  HttpRequest request(std::string method, std::string path, std::string body = {}, HttpHeaders headers = {}) {
    HttpRequest r;
    r.method = std::move(method);
    r.url = origin_ + path;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
  }

  // Sends a request and runs the loop until the whole answer is in. An HTTP error status is a
  // normal result here; only a failed transfer throws.
  Response call(std::string method, std::string path, std::string body = {}, HttpHeaders headers = {}) {
    return run(fetch(client_->open(request(std::move(method), std::move(path), std::move(body), std::move(headers)))));
  }

  Response postJson(std::string path, const Json& body, HttpHeaders headers = {}) {
    headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    return call("POST", std::move(path), dumpJson(body), std::move(headers));
  }

  // Tells the service how to answer the request with the given method and path. It must come
  // before that request is opened. The assertion leaves only this helper, not the calling test.
  void addFault(const Json& fault) {
    Response r = postJson("test/faults", fault);
    ASSERT_EQ(r.head.status, 204) << r.body;
  }

  // Makes `token` valid at the service for a user called `name`. The client is not changed: each
  // request must carry the token in its own Authorization header.
  void signIn(const std::string& token, const std::string& name) {
    Response r = postJson("test/session", Json{{"token", token}, {"name", name}, {"email", "ada@example.com"}});
    ASSERT_EQ(r.head.status, 200) << r.body;
  }

  Json stats() {
    std::optional<Json> parsed = parseJson(call("GET", "test/stats").body);
    // Throws because the ASSERT macros work only in functions that return nothing.
    if (!parsed) throw std::runtime_error("test/stats is not JSON");
    return *parsed;
  }

  // Declared before client_, so it is destroyed after it and outlives the client that was created
  // on it.
  IntegrationLoop loop_;
  // Paths such as api/v1/me are appended without a separator, so this must end in a slash.
  std::string origin_;
  std::unique_ptr<HttpClient> client_;
};

// Needs no service and so does not use the fixture. An expected length of nullopt means that the
// value must be refused, which includes 2^64 - 1 although it would fit the type.
TEST(HttpResponseHead, FindsHeadersCaseInsensitivelyAndReadsOnlyDecimalLengths) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> length;
  } cases[] = {
      {"0", 0},
      {"4321", 4321},
      {"18446744073709551615", std::nullopt},  // 20 digits: refused rather than wrapped
      {"", std::nullopt},
      {"12a", std::nullopt},
      {"-1", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const Case& c : cases) {
    // The same name appears twice in different case, with the length between them; header() must
    // give the first value, "a".
    HttpResponseHead head{200, {{"X-First", "a"}, {"content-LENGTH", c.value}, {"x-first", "b"}}};
    EXPECT_EQ(head.contentLength(), c.length) << "Content-Length: " << c.value;
    EXPECT_EQ(head.header("X-FIRST"), "a");
    EXPECT_EQ(head.header("X-Missing"), std::nullopt);
  }
}

TEST_F(HttpClientTest, GetsTheAccountOnlyWithTheBearerToken) {
  // Without a token the answer must be 401, which shows that the token is what makes the later
  // request succeed.
  Response anonymous = call("GET", "api/v1/me");
  EXPECT_EQ(anonymous.head.status, 401);

  signIn("token-1", "Ada Example");
  Response me = call("GET", "api/v1/me", {}, {{"Authorization", "Bearer token-1"}, {"Accept", "application/json"}});
  ASSERT_EQ(me.head.status, 200) << me.body;
  // A missing header becomes an empty text, so the check fails instead of reading an empty
  // optional.
  EXPECT_NE(me.head.header("CONTENT-TYPE").value_or("").find("application/json"), std::string::npos);
  EXPECT_EQ(me.head.contentLength(), me.body.size());
  std::optional<Json> account = parseJson(me.body);
  ASSERT_TRUE(account) << me.body;
  EXPECT_EQ((*account)["user"]["name"], "Ada Example");
}

TEST_F(HttpClientTest, SendsMethodsOtherThanGetAndPost) {
  signIn("token-2", "Ada");
  HttpHeaders auth = {{"Authorization", "Bearer token-2"}};
  Response signOut = call("DELETE", "api/v1/auth/token", {}, auth);
  EXPECT_EQ(signOut.head.status, 204);
  EXPECT_EQ(signOut.body, "");
  // The same token worked until the DELETE; the 401 shows that the service received and carried
  // out that method.
  EXPECT_EQ(call("GET", "api/v1/me", {}, auth).head.status, 401);

  // A HEAD answer announces a length but carries no body: that is its end,
  // not a body cut short.
  Response head = call("HEAD", "api/v1/me");
  EXPECT_EQ(head.head.status, 401);
  EXPECT_TRUE(head.head.contentLength().has_value());
  EXPECT_EQ(head.body, "");
}

TEST_F(HttpClientTest, PostsAJsonBodyThatArrivesIntact) {
  signIn("token-3", "Ada");
  Json body{{"action", "fixGrammar"}, {"text", "I recieved teh café notes"}};
  Response r = postJson("api/v1/write", body, {{"Authorization", "Bearer token-3"}});
  ASSERT_EQ(r.head.status, 200) << r.body;
  std::optional<Json> answer = parseJson(r.body);
  // Both conditions are checked first because get<std::string>() throws on a value that is not a
  // string.
  ASSERT_TRUE(answer && (*answer)["result"].is_string()) << r.body;
  // The offline writer corrects the words; the UTF-8 of the text survives.
  EXPECT_NE((*answer)["result"].get<std::string>().find("I received the café notes"), std::string::npos) << r.body;
}

TEST_F(HttpClientTest, ReturnsCannedAnswersAsTheServerSentThem) {
  // One prepared answer and what the client must make of it. The defaults describe a plain 200, so
  // a row names only what differs. A body of nullopt is not compared, while an empty one must
  // really be empty.
  struct Case {
    const char* name;
    Json fault;
    bool followRedirects = true;
    int status = 200;
    std::optional<std::string> body = std::nullopt;  // checked when given
    std::optional<std::pair<std::string, std::string>> header = std::nullopt;
  };
  const std::string html = "<!doctype html><html><body><h1>Internal error</h1></body></html>";
  const Case cases[] = {
      {.name = "no content", .fault = {{"status", 204}}, .status = 204, .body = ""},
      {.name = "server error with HTML",
       .fault = {{"status", 500}, {"body", html}, {"contentType", "text/html; charset=utf-8"}},
       .status = 500,
       .body = html,
       .header = {{"content-type", "text/html; charset=utf-8"}}},
      // The service puts a 0xFF byte after the first quote; the client must
      // not decode or repair it.
      {.name = "ill-formed UTF-8",
       .fault = {{"status", 200}, {"body", R"({"result":"ok"})"}, {"invalidUtf8", true}},
       .body = "{\"\xFFresult\":\"ok\"}"},
      {.name = "extra headers",
       .fault = {{"status", 200}, {"body", "x"}, {"headers", {{"X-Trace-Id", "abc 123"}}}},
       .body = "x",
       .header = {{"x-trace-id", "abc 123"}}},
      {.name = "redirect not followed",
       .fault = {{"redirectTo", "/api/v1/me"}},
       .followRedirects = false,
       .status = 302,
       .body = "",
       .header = {{"location", "/api/v1/me"}}},
      // Followed by the library: the final answer is that of api/v1/me.
      {.name = "redirect followed", .fault = {{"redirectTo", "/api/v1/me"}}, .status = 401},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own path, such as probe/canned-0, so that the answer prepared for one
    // case cannot reach another.
    std::string path = "probe/canned-" + std::to_string(n++);
    Json fault = c.fault;
    fault["method"] = "GET";
    fault["path"] = path;
    addFault(fault);
    HttpRequest r = request("GET", path);
    r.followRedirects = c.followRedirects;
    // Opened directly because call() offers no way to change followRedirects. The redirect that is
    // followed carries no token, so its 401 shows that api/v1/me was reached.
    Response answer = run(fetch(client_->open(r)));
    EXPECT_EQ(answer.head.status, c.status);
    if (c.body) {
      EXPECT_EQ(answer.body, *c.body);
    }
    if (c.header) {
      EXPECT_EQ(answer.head.header(c.header->first), c.header->second);
    }
  }
}

TEST_F(HttpClientTest, HeadLimitTimesOutAndAbortsTheTransfer) {
  addFault(
      {{"method", "GET"}, {"path", "probe/late"}, {"status", 200}, {"body", "late"}, {"delayHeadMs", kLongDelayMs}});
  std::shared_ptr<HttpTransfer> t = client_->open(request("GET", "probe/late"));
  // The answer is held back for 20 seconds and the wait allows 300 ms, so the time-out is certain.
  EXPECT_EQ(errorOf(t->head(kShortLimit)), HttpErrorKind::timeout);
  // Aborted by the time-out: the late answer is never waited for.
  EXPECT_EQ(errorOf(t->readBody(kLimit)), HttpErrorKind::timeout);
  // The first failure sticks: later waits report timeout again, not aborted, even with a longer
  // limit.
  EXPECT_EQ(errorOf(t->head(kLimit)), HttpErrorKind::timeout);
}

// The service sends the head and part of the body, then stalls. A wait for the whole body and a
// wait for one chunk must each notice this within their own limit.
TEST_F(HttpClientTest, StalledBodyTimesOutTheChunkAndTheWholeBodyWaits) {
  const std::string body = patterned(4000);
  for (bool wholeBody : {false, true}) {
    SCOPED_TRACE(wholeBody ? "readBody" : "nextChunk");
    std::string path = wholeBody ? "probe/stall-whole" : "probe/stall-chunk";
    addFault({{"method", "GET"}, {"path", path}, {"status", 200}, {"body", body}, {"stallBodyMs", kLongDelayMs}});
    std::shared_ptr<HttpTransfer> t = client_->open(request("GET", path));
    HttpResponseHead head = run(t->head(kLimit));
    // The head announces all 4000 bytes although the body stops early, so the length alone says
    // nothing about what arrived.
    EXPECT_EQ(head.contentLength(), body.size());
    if (wholeBody) {
      EXPECT_EQ(errorOf(t->readBody(kShortLimit)), HttpErrorKind::timeout);
      continue;
    }
    // The first piece gets the long limit, so that a slow start is not taken for the stall.
    std::optional<std::string> first = run(t->nextChunk(kLimit));
    ASSERT_TRUE(first);
    std::string received = *first;
    std::optional<HttpErrorKind> error;
    for (;;) {
      try {
        std::optional<std::string> piece = run(t->nextChunk(kShortLimit));
        // An empty optional means the end of the body. Here that would be wrong; `error` stays
        // unset and the check below fails.
        if (!piece) break;
        received += *piece;
      } catch (const HttpError& e) {
        error = e.kind();
        break;
      }
    }
    EXPECT_EQ(error, HttpErrorKind::timeout);
    // The service holds back at least half of the body, so no more than 2000 of the 4000 bytes may
    // have come through.
    EXPECT_LE(received.size(), body.size() / 2);
    // What did arrive must be an unchanged beginning of the body.
    EXPECT_EQ(received, body.substr(0, received.size()));
  }
}

TEST_F(HttpClientTest, BodyCutShortFailsAfterTheDataThatArrived) {
  const std::string body = patterned(8000);
  addFault({{"method", "GET"}, {"path", "probe/cut"}, {"status", 200}, {"body", body}, {"cutBody", true}});
  std::shared_ptr<HttpTransfer> t = client_->open(request("GET", "probe/cut"));
  EXPECT_EQ(run(t->head(kLimit)).contentLength(), body.size());
  std::string received;
  std::optional<HttpErrorKind> error;
  try {
    while (std::optional<std::string> piece = run(t->nextChunk(kLimit))) received += *piece;
  } catch (const HttpError& e) {
    error = e.kind();
  }
  // Ending without an error would let a caller take a truncated body for a complete one.
  ASSERT_TRUE(error) << "a body of " << received.size() << " of " << body.size() << " bytes ended as if complete";
  // Both kinds are accepted for a connection that closes within a body; timeout, aborted and other
  // are not.
  EXPECT_TRUE(*error == HttpErrorKind::protocol || *error == HttpErrorKind::connect) << testing::PrintToString(*error);
  EXPECT_EQ(received, body.substr(0, received.size()));
}

TEST_F(HttpClientTest, AbortFailsPendingAndLaterWaitsWithAborted) {
  addFault({{"method", "GET"}, {"path", "probe/abort-head"}, {"status", 200}, {"delayHeadMs", kLongDelayMs}});
  std::shared_ptr<HttpTransfer> t = client_->open(request("GET", "probe/abort-head"));
  Task<HttpResponseHead> pendingHead = t->head(kLimit);
  // Gives the request time to go out, so that the abort meets a wait that is really pending.
  idle(Millis(100));
  ASSERT_FALSE(pendingHead.done());
  t->abort();
  // A second abort must change nothing.
  t->abort();
  EXPECT_EQ(errorOf(std::move(pendingHead)), HttpErrorKind::aborted);
  EXPECT_EQ(errorOf(t->readBody(kLimit)), HttpErrorKind::aborted);

  const std::string body = patterned(4000);
  addFault({{"method", "GET"},
            {"path", "probe/abort-body"},
            {"status", 200},
            {"body", body},
            {"stallBodyMs", kLongDelayMs}});
  t = client_->open(request("GET", "probe/abort-body"));
  EXPECT_EQ(run(t->head(kLimit)).status, 200);
  // Takes one piece first so that the abort comes in the middle of the body, after the head and
  // some data were delivered.
  ASSERT_TRUE(run(t->nextChunk(kLimit)));
  Task<std::string> pendingBody = t->readBody(kLimit);
  idle(Millis(100));
  ASSERT_FALSE(pendingBody.done());
  t->abort();
  EXPECT_EQ(errorOf(std::move(pendingBody)), HttpErrorKind::aborted);
  // The head had already been received, yet asking again after the abort fails like any other
  // wait.
  EXPECT_EQ(errorOf(t->head(kLimit)), HttpErrorKind::aborted);

  // The client goes on serving new requests.
  EXPECT_EQ(call("GET", "api/v1/me").head.status, 401);
}

TEST_F(HttpClientTest, ClosedPortFailsWithConnect) {
  // Only a privileged process can listen on port 1, so nothing answers there.
  HttpRequest r;
  r.url = "http://127.0.0.1:1/api/v1/me";
  EXPECT_EQ(errorOf(fetch(client_->open(r))), HttpErrorKind::connect);
}

// Each case starts from a valid request and spoils one part. The client must refuse it with
// `other` before anything is sent.
TEST_F(HttpClientTest, RefusesRequestsThatCannotBeSentSafely) {
  struct Case {
    const char* name;
    HttpRequest request;
  };
  auto base = [&] { return request("GET", "api/v1/me"); };
  std::vector<Case> cases;
  cases.push_back({"header injection in a value", base()});
  // The line break would end the X-Note header and turn the rest of the value into a header of its
  // own.
  cases.back().request.headers = {{"X-Note", "a\r\nAuthorization: Bearer stolen"}};
  cases.push_back({"space in a header name", base()});
  cases.back().request.headers = {{"X Note", "a"}};
  cases.push_back({"method with a space", base()});
  cases.back().request.method = "GET /other";
  // A space ends the target in a request line, so the service would take the rest for the version.
  cases.push_back({"space in the URL", request("GET", "api/v1/me HTTP/1.1")});
  cases.push_back({"not http", base()});
  cases.back().request.url = "file:///etc/passwd";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf(fetch(client_->open(c.request))), HttpErrorKind::other);
  }
  // The count started at zero in SetUp and leaves out the stats() call itself, so a single request
  // that got through would show.
  EXPECT_EQ(stats()["requests"], 0) << "a refused request reached the service";
}

TEST_F(HttpClientTest, StreamedDownloadEqualsTheReleaseFile) {
  const char* path = std::getenv("SORVANE_TEST_RELEASE_FILE");
  ASSERT_TRUE(path) << "SORVANE_TEST_RELEASE_FILE is not set";
  const std::string file = readFile(path);
  std::optional<Json> latest = parseJson(call("GET", "api/v1/app/latest").body);
  ASSERT_TRUE(latest && (*latest)["url"].is_string());
  ASSERT_EQ((*latest)["size"], file.size());

  // Reading at once, and after leaving the body unread long enough for the
  // client to hold the transfer back.
  for (bool readLate : {false, true}) {
    SCOPED_TRACE(readLate ? "read late" : "read at once");
    HttpRequest r;
    r.url = (*latest)["url"].get<std::string>();
    // The address must give the file itself; a redirect would show as a status other than 200.
    r.followRedirects = false;
    std::shared_ptr<HttpTransfer> t = client_->open(r);
    HttpResponseHead head = run(t->head(kLimit));
    ASSERT_EQ(head.status, 200);
    EXPECT_EQ(head.contentLength(), file.size());
    if (readLate) idle(Millis(500));
    std::string received;
    int pieces = 0;
    while (std::optional<std::string> piece = run(t->nextChunk(kLimit))) {
      // The end is told by an empty optional, so a piece that is present must hold data.
      ASSERT_FALSE(piece->empty());
      received += *piece;
      ++pieces;
    }
    // A single piece would mean that the body was collected before it was handed over.
    EXPECT_GT(pieces, 1) << "the body did not arrive in pieces";
    ASSERT_EQ(received.size(), file.size());
    // Compared inside EXPECT_TRUE so that a difference does not print both files in full.
    EXPECT_TRUE(received == file) << "the downloaded bytes differ from the file";
  }

  // A download dropped halfway ends with its owner; the client carries on.
  {
    HttpRequest r;
    r.url = (*latest)["url"].get<std::string>();
    std::shared_ptr<HttpTransfer> dropped = client_->open(r);
    // Asks for a chunk without waiting for the head first, which is allowed. The transfer is then
    // released at the closing brace with most steps of the download still undone.
    ASSERT_TRUE(run(dropped->nextChunk(kLimit)));
  }
  EXPECT_EQ(call("GET", "api/v1/me").head.status, 401);
}

TEST_F(HttpClientTest, SequentialRequestsReuseOneConnection) {
  signIn("token-4", "Ada");
  // Comes after signing in so that only the 100 calls below are counted. The session has to
  // survive the reset, or those calls would give 401.
  ASSERT_EQ(call("POST", "test/reset").head.status, 204);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(call("GET", "api/v1/me", {}, {{"Authorization", "Bearer token-4"}}).head.status, 200) << "call " << i;
  }
  Json counts = stats();
  EXPECT_EQ(counts["requests"], 100);
  // A client that opened a new connection for each call would show up to 100 here.
  EXPECT_EQ(counts["connections"], 1);
}

TEST_F(HttpClientTest, SlowTransferDoesNotHoldUpOthers) {
  addFault({{"method", "GET"}, {"path", "probe/slow"}, {"status", 200}, {"delayHeadMs", kLongDelayMs}});
  std::shared_ptr<HttpTransfer> slow = client_->open(request("GET", "probe/slow"));
  // Uses the longest limit so that this wait does not time out while the other requests run.
  Task<HttpResponseHead> slowHead = slow->head(kGuard);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(call("GET", "api/v1/me").head.status, 401);
  // Still pending after three complete answers, so they did not queue behind it.
  EXPECT_FALSE(slowHead.done());
  slow->abort();
  EXPECT_EQ(errorOf(std::move(slowHead)), HttpErrorKind::aborted);
}

TEST_F(HttpClientTest, DestroyingTheClientAbortsTransfersThatOutliveIt) {
  addFault({{"method", "GET"}, {"path", "probe/orphan"}, {"status", 200}, {"delayHeadMs", kLongDelayMs}});
  std::shared_ptr<HttpTransfer> t = client_->open(request("GET", "probe/orphan"));
  Task<HttpResponseHead> pending = t->head(kLimit);
  idle(Millis(100));
  // The test still holds `t`, so the transfer object outlives its client. The pending wait has to
  // end with aborted instead of hanging until the guard.
  client_.reset();
  EXPECT_EQ(errorOf(std::move(pending)), HttpErrorKind::aborted);
  EXPECT_EQ(errorOf(t->readBody(kLimit)), HttpErrorKind::aborted);
  // Aborting must stay harmless when the client is gone.
  t->abort();
}

}  // namespace
}  // namespace sorvane
