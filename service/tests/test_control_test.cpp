// The test control API: queued faults, counters and direct sessions.

#include <gtest/gtest.h>

#include "base/utf.h"
#include "service/tests/http_test_client.h"
#include "service/tests/raw_connection.h"
#include "service/tests/service_process.h"

namespace sorvane::service::testing {
namespace {

// Gives each test its own service process and two HTTP clients. SetUp registers the account for
// token "tok" before the test body runs, which is why me() can expect a 200. Faults and counters
// normally go through control while the requests under test go through client, so a short timeout
// set on client never touches the control calls, and the two hold separate connections.
class TestControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion here makes GoogleTest skip the test body, so no test runs without its
    // session.
    ASSERT_EQ(control
                  .postJson(service.url("test/session"),
                            Json{{"token", "tok"}, {"name", "Ada Lovelace"}, {"email", "ada@example.com"}})
                  .status,
              200);
  }
  // ASSERT_EQ returns from this helper only, so after a refused fault the calling test still runs
  // on and shows its own failures too.
  void addFault(const Json& fault) {
    HttpResult answer = control.postJson(service.url("test/faults"), fault);
    ASSERT_EQ(answer.status, 204) << answer.body;
  }
  HttpResult me(HttpClient& via) { return via.get(service.url("api/v1/me"), {bearer("tok")}); }

  ServiceProcess service;
  HttpClient control;
  HttpClient client;
};

TEST_F(TestControlTest, RegistersSessionWithGivenAccount) {
  HttpResult answer = me(client);
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.json()["user"], (Json{{"name", "Ada Lovelace"}, {"email", "ada@example.com"}}));
  // The session request named no device, so only the type of the device name is checked.
  EXPECT_TRUE(answer.json()["device"]["name"].is_string());
}

TEST_F(TestControlTest, ConsumesFaultForMatchingRequestsOnly) {
  addFault({{"method", "GET"},
            {"path", "api/v1/me"},
            {"times", 2},
            {"status", 500},
            {"body", "<html>down</html>"},
            {"contentType", "text/html"},
            {"headers", {{"Retry-After", "7"}}},
            {"delayHeadMs", 50}});
  // Another method on the same path is not matched.
  EXPECT_EQ(client.request("DELETE", service.url("api/v1/me")).status, 405);
  // Had the DELETE used up one of the two queued uses, the second pass here would see 200 instead
  // of 500.
  for (int i = 0; i < 2; ++i) {
    HttpResult faulty = me(client);
    EXPECT_EQ(faulty.status, 500);
    EXPECT_EQ(faulty.body, "<html>down</html>");
    EXPECT_EQ(faulty.header("content-type"), "text/html");
    EXPECT_EQ(faulty.header("retry-after"), "7");
  }
  // The third GET finds the fault used up and gets the real account answer.
  HttpResult normal = me(client);
  EXPECT_EQ(normal.status, 200);
  EXPECT_EQ(normal.json()["user"]["name"], "Ada Lovelace");
}

TEST_F(TestControlTest, DelaysResponseHeadOnceWhenAsked) {
  // Without "times" the fault serves one request, as the plain 200 at the end shows.
  addFault({{"method", "GET"}, {"path", "api/v1/me"}, {"status", 503}, {"delayHeadMs", 60'000}});
  // A client that gives up long before the delay ends sees no answer at all.
  client.setTimeout(std::chrono::milliseconds(300));
  HttpResult delayed = me(client);
  EXPECT_EQ(delayed.code, CURLE_OPERATION_TIMEDOUT);
  // No response head arrived before the timeout, so there is no status to report.
  EXPECT_EQ(delayed.status, 0);

  // The fault counts as used although its client gave up, so the next request gets the normal
  // answer.
  client.setTimeout(std::chrono::seconds(30));
  EXPECT_EQ(me(client).status, 200);
}

TEST_F(TestControlTest, StallsAfterHalfTheBody) {
  // Half of the ten bytes is five: the client holds "01234" when its one-second timeout ends the
  // 60-second stall.
  addFault(
      {{"method", "GET"}, {"path", "api/v1/me"}, {"status", 200}, {"body", "0123456789"}, {"stallBodyMs", 60'000}});
  client.setTimeout(std::chrono::milliseconds(1000));
  HttpResult stalled = me(client);
  EXPECT_EQ(stalled.code, CURLE_OPERATION_TIMEDOUT);
  // The head is sent before the stall, so the status is known even though the transfer fails.
  EXPECT_EQ(stalled.status, 200);
  EXPECT_EQ(stalled.body, "01234");
}

TEST_F(TestControlTest, StallThenDeliversTheRestOfTheBody) {
  // No status is given, so the real account answer is sent with a 100 ms pause; parsing it as JSON
  // proves that both halves arrived.
  addFault({{"method", "GET"}, {"path", "api/v1/me"}, {"stallBodyMs", 100}});
  HttpResult answer = me(client);
  EXPECT_EQ(answer.code, CURLE_OK);
  EXPECT_EQ(answer.json()["user"]["name"], "Ada Lovelace");
}

TEST_F(TestControlTest, CutsBodyAfterAnnouncingItsLength) {
  addFault({{"method", "GET"}, {"path", "api/v1/me"}, {"status", 200}, {"body", "abcdefghij"}, {"cutBody", true}});
  HttpResult cut = me(client);
  // Ten bytes are announced and five sent, which libcurl reports as a partial file.
  EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(cut.header("content-length"), "10");
  EXPECT_EQ(cut.body, "abcde");
  // The same client must recover from the broken transfer on its next request.
  EXPECT_EQ(me(client).status, 200);
}

TEST_F(TestControlTest, BreaksUtf8OfSyntheticAndNormalAnswers) {
  addFault(
      {{"method", "GET"}, {"path", "api/v1/me"}, {"status", 200}, {"body", R"({"user": {}})"}, {"invalidUtf8", true}});
  HttpResult synthetic = me(client);
  // 0xFF never occurs in valid UTF-8. It goes in after the first quote and the other bytes stay.
  // The escape ends before "u", which is no hex digit.
  EXPECT_EQ(synthetic.body, "{\"\xffuser\": {}}");

  // Without a status the real answer is sent, with its bytes broken.
  addFault({{"method", "GET"}, {"path", "api/v1/me"}, {"invalidUtf8", true}});
  HttpResult normal = me(client);
  EXPECT_EQ(normal.status, 200);
  // The raw body is checked, not json(), because its bytes are broken on purpose; the name below
  // shows it is still the real answer.
  EXPECT_FALSE(isValidUtf8(normal.body));
  EXPECT_NE(normal.body.find("Ada Lovelace"), std::string::npos);
}

TEST_F(TestControlTest, RedirectsWhenAsked) {
  addFault({{"method", "GET"}, {"path", "api/v1/app/latest"}, {"redirectTo", "http://127.0.0.1:9/elsewhere"}});
  HttpResult answer = client.get(service.url("api/v1/app/latest"));
  // The client has to hand back the 302 itself; if it followed Location, the target's outcome
  // would be seen here instead.
  EXPECT_EQ(answer.status, 302);
  EXPECT_EQ(answer.header("location"), "http://127.0.0.1:9/elsewhere");
}

TEST_F(TestControlTest, RefusesMalformedFaults) {
  // Each entry breaks one rule: a missing method or path, a value out of range or of the wrong
  // type, a line break that would start a new header line, a Content-Length given as an extra
  // header, or an unknown key.
  for (const Json& fault : {
           Json{{"path", "api/v1/me"}},
           Json{{"method", "GET"}},
           Json{{"method", "GET"}, {"path", "api/v1/me"}, {"times", 0}},
           Json{{"method", "GET"}, {"path", "api/v1/me"}, {"status", 42}},
           Json{{"method", "GET"}, {"path", "api/v1/me"}, {"delayHeadMs", -1}},
           Json{{"method", "GET"}, {"path", "api/v1/me"}, {"cutBody", "yes"}},
           Json{{"method", "GET"}, {"path", "api/v1/me"}, {"headers", {{"X-A", "1\r\nSet-Cookie: a=b"}}}},
           Json{{"method", "GET"}, {"path", "api/v1/me"}, {"redirectTo", "http://x/\r\nX-Evil: 1"}},
           Json{{"method", "GET"}, {"path", "api/v1/me"}, {"headers", {{"Content-Length", "1"}}}},
           Json{{"method", "GET"}, {"path", "api/v1/me"}, {"sataus", 500}},
       }) {
    HttpResult answer = control.postJson(service.url("test/faults"), fault);
    EXPECT_EQ(answer.status, 400) << fault.dump();
    EXPECT_EQ(answer.errorCode(), "bad_request") << fault.dump();
  }
  // Most of the refused faults name this very request, so a 200 shows that none of them was
  // queued.
  EXPECT_EQ(me(client).status, 200);
}

TEST_F(TestControlTest, ResetClearsFaultsAndCounters) {
  addFault({{"method", "GET"}, {"path", "api/v1/me"}, {"status", 500}});
  me(client);
  EXPECT_EQ(control.post(service.url("test/reset"), "").status, 204);
  // The counters read zero although the reset and this request came over control, so calls to the
  // control API are not counted.
  EXPECT_EQ(control.get(service.url("test/stats")).json(),
            (Json{{"requests", 0}, {"connections", 0}, {"byPath", Json::object()}}));
  EXPECT_EQ(me(client).status, 200);
}

TEST_F(TestControlTest, CountsOneConnectionForKeepAliveRequests) {
  ASSERT_EQ(control.post(service.url("test/reset"), "").status, 204);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(me(client).status, 200);
  Json stats = control.get(service.url("test/stats")).json();
  EXPECT_EQ(stats["requests"], 100);
  EXPECT_EQ(stats["connections"], 1);
  EXPECT_EQ(stats["byPath"], (Json{{"api/v1/me", 100}}));

  // Fresh clients each open their own connection.
  for (int i = 0; i < 3; ++i) {
    // A new client has no open connection to reuse, so three passes add three: 1 + 3 = 4
    // connections and 100 + 3 = 103 requests.
    HttpClient fresh;
    fresh.get(service.url("api/v1/app/latest"));
  }
  stats = control.get(service.url("test/stats")).json();
  EXPECT_EQ(stats["requests"], 103);
  EXPECT_EQ(stats["connections"], 4);
  EXPECT_EQ(stats["byPath"]["api/v1/app/latest"], 3);
}

TEST_F(TestControlTest, CountsReusedConnectionAgainAfterReset) {
  me(client);
  // Sent over client, so that the connection opened before the reset is the one used after it.
  ASSERT_EQ(client.post(service.url("test/reset"), "").status, 204);
  me(client);
  me(client);
  Json stats = control.get(service.url("test/stats")).json();
  EXPECT_EQ(stats["requests"], 2);
  // The two requests share a connection older than the reset; it is counted once more at its first
  // use, not once per request.
  EXPECT_EQ(stats["connections"], 1);
}

TEST(TestControlOff, HidesControlApiWithoutTestMode) {
  // The empty argument list replaces the default one, which has test mode on.
  ServiceProcess service(std::vector<std::string>{});
  HttpClient client;
  EXPECT_EQ(client.get(service.url("test/stats")).status, 404);
  EXPECT_EQ(client.postJson(service.url("test/session"), Json{{"token", "t"}}).status, 404);
  EXPECT_EQ(client.postJson(service.url("test/faults"), Json{{"method", "GET"}, {"path", "api/v1/me"}, {"status", 500}})
                .status,
            404);
  // The real API still answers, and 401 shows that the refused session call registered no token.
  EXPECT_EQ(client.get(service.url("api/v1/me"), {bearer("t")}).status, 401);
}

}  // namespace
}  // namespace sorvane::service::testing
