// The HTTP layer under malformed, oversized and unusual requests, and the
// service's shutdown.

#include <gtest/gtest.h>

#include <thread>

#include "service/tests/http_test_client.h"
#include "service/tests/raw_connection.h"
#include "service/tests/service_process.h"

namespace sorvane::service::testing {
namespace {

using namespace std::string_literals;

// An answer without a line end is returned whole, because substr accepts npos as its length.
std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// gtest builds a new fixture for each test, so every test here gets its own service process.
class HttpRobustnessTest : public ::testing::Test {
 protected:
  ServiceProcess service;
};

TEST_F(HttpRobustnessTest, AnswersMalformedRequestsAndCloses) {
  // Where a length is too large, only the head is sent, so the refusal must come from the
  // announced length: 1048577 is one byte more than 1 MiB (1048576). A number too big for 64 bits
  // is still a number and gives 413, not 400. The "s" suffix on the NUL case keeps the bytes after
  // the NUL, which a plain literal would lose on conversion to std::string.
  struct Case {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"garbage", "GARBAGE\r\n\r\n", 400},
      {"no version", "GET /api/v1/me\r\n\r\n", 400},
      {"double space", "GET  /api/v1/me HTTP/1.1\r\n\r\n", 400},
      {"HTTP/2", "GET /api/v1/me HTTP/2.0\r\n\r\n", 505},
      {"absolute target", "GET http://evil.example/ HTTP/1.1\r\n\r\n", 400},
      {"header without colon", "GET /api/v1/me HTTP/1.1\r\nHost x\r\n\r\n", 400},
      {"space before colon", "GET /api/v1/me HTTP/1.1\r\nHost : x\r\n\r\n", 400},
      {"folded header", "GET /api/v1/me HTTP/1.1\r\nX-A: 1\r\n 2\r\n\r\n", 400},
      {"bare line feed", "GET /api/v1/me HTTP/1.1\r\nX-A: 1\nX-B: 2\r\n\r\n", 400},
      {"NUL in a value", "GET /api/v1/me HTTP/1.1\r\nX-A: a\0b\r\n\r\n"s, 400},
      {"bad escape", "GET /api/v1/%zz HTTP/1.1\r\n\r\n", 400},
      {"NUL escape", "GET /api/v1/me%00 HTTP/1.1\r\n\r\n", 400},
      {"length not a number", "POST /api/v1/write HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", 400},
      {"negative length", "POST /api/v1/write HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
      {"two lengths", "POST /api/v1/write HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
      {"chunked body", "POST /api/v1/write HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
      {"huge length", "POST /api/v1/write HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 413},
      {"body over 1 MiB", "POST /api/v1/write HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", 413},
      {"long request line", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", 414},
      {"huge head", "GET / HTTP/1.1\r\nX-A: " + std::string(40'000, 'a') + "\r\n\r\n", 431},
      {"unknown expectation", "POST /api/v1/write HTTP/1.1\r\nExpect: magic\r\nContent-Length: 2\r\n\r\n{}", 417},
  };
  for (const Case& c : cases) {
    // A new connection for each case, since the service is expected to close it after refusing the
    // request.
    RawConnection connection(service.port());
    connection.send(c.request);
    std::string answer = connection.readUntil("\r\n\r\n");
    // Twelve characters cover "HTTP/1.1 " and the three status digits, which leaves the reason
    // phrase unchecked.
    EXPECT_EQ(statusLine(answer).substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.what;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << c.what;
    connection.readAll();
  }
  // Still serving.
  HttpClient client;
  EXPECT_EQ(client.get(service.url("api/v1/app/latest")).status, 204);
}

// All four requests go out in one send. The two body bytes "{}" must be consumed as announced, or
// they would run into the GET that follows. The last request asks for close, so the stream ends
// after its answer.
TEST_F(HttpRobustnessTest, AnswersPipelinedRequestsInOrder) {
  RawConnection connection(service.port());
  connection.send(
      "GET /api/v1/app/latest HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /api/v1/write HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}"
      "GET /api/v1/me HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::string all = connection.readAll();
  std::vector<std::string> statuses;
  for (std::size_t at = all.find("HTTP/1.1 "); at != std::string::npos; at = all.find("HTTP/1.1 ", at + 1)) {
    // The status digits start nine characters after the match, just past "HTTP/1.1 ".
    statuses.push_back(all.substr(at + 9, 3));
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"204", "404", "401", "401"}));
}

// The request is HTTP/1.0 without "Connection: keep-alive", so the service closes after answering,
// although its status line still says HTTP/1.1.
TEST_F(HttpRobustnessTest, ClosesAfterAnswerWhenHttp10AsksNoKeepAlive) {
  RawConnection connection(service.port());
  connection.send("GET /api/v1/app/latest HTTP/1.0\r\n\r\n");
  EXPECT_EQ(statusLine(connection.readUntil("\r\n\r\n")), "HTTP/1.1 204 No Content");
  EXPECT_TRUE(connection.peerClosed());
}

// The body is held back until the interim answer arrives; a service that waited for the body first
// would leave both sides waiting. Both answers end at a blank line, as a 204 has no body, so the
// same read serves for each.
TEST_F(HttpRobustnessTest, SendsContinueBeforeReadingAnExpectedBody) {
  RawConnection connection(service.port());
  connection.send("POST /test/reset HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
  EXPECT_EQ(statusLine(connection.readUntil("\r\n\r\n")), "HTTP/1.1 100 Continue");
  connection.send("{}");
  EXPECT_EQ(statusLine(connection.readUntil("\r\n\r\n")), "HTTP/1.1 204 No Content");
}

// The request carries no token, yet expects 405 and not 401: the method is judged before the
// authorization.
TEST_F(HttpRobustnessTest, AnswersMethodNotAllowedWithAllowHeader) {
  HttpClient client;
  HttpResult answer = client.request("PUT", service.url("api/v1/write"), std::string("{}"));
  EXPECT_EQ(answer.status, 405);
  EXPECT_EQ(answer.header("allow"), "POST");
  EXPECT_EQ(answer.errorCode(), "method_not_allowed");
}

TEST_F(HttpRobustnessTest, ServesHeadWithoutBody) {
  HttpClient client;
  HttpResult answer = client.request("HEAD", service.url("dashboard"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.body.empty());
  // The length announces the body a GET would return. The fallback "0" makes a missing header fail
  // as well.
  EXPECT_NE(answer.header("content-length").value_or("0"), "0");
}

TEST_F(HttpRobustnessTest, ServesDashboardPage) {
  HttpClient client;
  HttpResult answer = client.get(service.url("dashboard"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(answer.body.find("<!DOCTYPE html>"), std::string::npos);
  // The fixture starts the service without a chat endpoint, and the page is expected to name the
  // demo writer.
  EXPECT_NE(answer.body.find("offline demo writer"), std::string::npos);
}

TEST(ServiceShutdown, ExitsCleanlyOnSigtermWithConnectionsOpen) {
  ServiceProcess service;
  HttpClient control;
  // One idle keep-alive connection, one half-sent request and one answer
  // held back by a long delay: none may keep the service from ending.
  ASSERT_EQ(control.get(service.url("api/v1/app/latest")).status, 204);
  // Stops in the middle of a header name, so the head never completes and this connection can't
  // use up the fault queued below.
  RawConnection halfSent(service.port());
  halfSent.send("GET /api/v1/me HTTP/1.1\r\nHo");
  // Queued before the delayed request is sent, so that request meets it. The delay of 600,000 ms
  // is ten minutes, far longer than the test should run.
  ASSERT_EQ(control
                .postJson(service.url("test/faults"),
                          Json{{"method", "GET"}, {"path", "api/v1/me"}, {"status", 500}, {"delayHeadMs", 600'000}})
                .status,
            204);
  RawConnection delayed(service.port());
  delayed.send("GET /api/v1/me HTTP/1.1\r\nHost: x\r\n\r\n");
  // Wait until the delayed request has been taken up.
  bool takenUp = false;
  // Polls up to 1000 times with pauses of 10 ms, about ten seconds plus the requests themselves.
  // Stopping earlier could end the service before it holds a delayed answer, and that case would
  // go untested. Only the delayed connection completes a request for this path, so its entry in
  // byPath is proof enough.
  for (int i = 0; i < 1000 && !takenUp; ++i) {
    takenUp = control.get(service.url("test/stats")).json()["byPath"].contains("api/v1/me");
    if (!takenUp) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(takenUp);

  // Exit status 0 means an orderly end, and the delayed client sees its connection closed instead
  // of waiting out the delay.
  EXPECT_EQ(service.stop(), 0);
  EXPECT_TRUE(delayed.peerClosed());
}

TEST(ServiceCommandLine, RefusesUnknownOrUnsafeOptions) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"unknown option", {"--port", "0", "--bogus"}},
      {"bad port", {"--port", "70000"}},
      {"plain-http remote chat endpoint", {"--port", "0", "--llm-base-url", "http://api.example.com/v1", "--llm-model", "m"}},
      {"https chat endpoint with user info", {"--port", "0", "--llm-base-url", "https://k@api.example.com/v1", "--llm-model", "m"}},
      {"endpoint with user info",
       {"--port", "0", "--llm-base-url", "http://127.0.0.1@evil.example/v1", "--llm-model", "m"}},
      {"endpoint without model", {"--port", "0", "--llm-base-url", "http://127.0.0.1:1/v1"}},
      {"remote origin", {"--port", "0", "--origin", "https://sorvane.example"}},
      {"release without file", {"--port", "0", "--release-version", "1.3.0"}},
  };
  for (const Case& c : cases) {
    ExitResult result = runServiceToExit(c.args);
    EXPECT_EQ(result.status, 2) << c.what << ": " << result.errorOutput;
    EXPECT_EQ(result.output.find("listening"), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace sorvane::service::testing
