// Suggestions from an OpenAI-compatible chat-completions endpoint: a small
// fake endpoint on loopback records what the service sends and answers.

#include <gtest/gtest.h>

#include <mutex>

#include "service/http_server.h"
#include "service/tests/http_test_client.h"
#include "service/tests/service_process.h"

namespace sorvane::service::testing {
namespace {

// The same value serves both ends: the fixture puts it in the service's environment, the first
// test expects it after "Bearer ", and the output test searches for it.
constexpr const char* kKey = "sk-test-5f2b9c0e-not-a-real-key";

// A missing authorization header is stored as an empty string and a body that is not JSON as a
// null value, so neither stops a call from being recorded.
struct RecordedCall {
  std::string method;
  std::string path;
  std::string authorization;
  Json body;
};

// The handler shares status_, content_ and calls_ with answer() and calls(), so all of them take
// mutex_. server_ is declared last: it is built after the state its handler uses and destroyed
// before it.
class FakeChatEndpoint {
 public:
  FakeChatEndpoint() : server_(HttpServerOptions{}) {
    server_.start([this](const HttpRequest& request, ConnectionContext&) {
      std::lock_guard lock(mutex_);
      const std::string* authorization = request.header("authorization");
      calls_.push_back({request.method, request.path, authorization ? *authorization : "",
                        parseJson(request.body).value_or(Json())});
      HttpResponse response;
      response.status = status_;
      Json answer = {{"id", "chatcmpl-1"},
                     {"object", "chat.completion"},
                     {"choices", Json::array({{{"index", 0},
                                               {"message", {{"role", "assistant"}, {"content", content_}}},
                                               {"finish_reason", "stop"}}})}};
      // Only a status of 200 sends content_; with any other status the fixed error object goes out
      // and the content given to answer() is ignored.
      response.setBody(status_ == 200 ? answer.dump() : R"({"error": {"message": "overloaded"}})", "application/json");
      return response;
    });
  }

  // Ends in "/v1" without a slash; the service is expected to append "/chat/completions" to it.
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(server_.port()) + "/v1"; }
  void answer(int status, std::string content) {
    std::lock_guard lock(mutex_);
    status_ = status;
    content_ = std::move(content);
  }
  // Returns a copy, so a test can inspect the calls after the lock is released.
  std::vector<RecordedCall> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  int status_ = 200;
  std::string content_ = "Fixed by the model.";
  std::vector<RecordedCall> calls_;
  HttpServer server_;
};

class ChatEndpointTest : public ::testing::Test {
 protected:
  // Only the name of the environment variable goes on the command line; the key itself travels in
  // the environment entry "NAME=value".
  ChatEndpointTest()
      : service({"--test-mode", "--llm-base-url", fake.baseUrl(), "--llm-model", "tiny-test-model", "--llm-key-env",
                 "SORVANE_TEST_CHAT_KEY"},
                {std::string("SORVANE_TEST_CHAT_KEY=") + kKey}) {}

  // Registers the token "t" that write() sends as its bearer token. A failed assertion here makes
  // gtest skip the test body.
  void SetUp() override { ASSERT_EQ(client.postJson(service.url("test/session"), Json{{"token", "t"}}).status, 200); }

  HttpResult write(const Json& body) { return client.postJson(service.url("api/v1/write"), body, {bearer("t")}); }

  // The order of these members matters: the service's arguments contain fake.baseUrl(), so the
  // endpoint must exist first. On destruction the service goes before the endpoint it calls.
  FakeChatEndpoint fake;
  ServiceProcess service;
  HttpClient client;
};

TEST_F(ChatEndpointTest, SendsModelAndToolPromptAndPassesAnswerThrough) {
  HttpResult answer = write({{"action", "fixGrammar"}, {"text", "teh plan is good"}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.json(), (Json{{"result", "Fixed by the model."}}));

  std::vector<RecordedCall> calls = fake.calls();
  // Exactly one call is expected for one write, so a repeated call would fail here.
  ASSERT_EQ(calls.size(), 1u);
  const RecordedCall& call = calls[0];
  EXPECT_EQ(call.method, "POST");
  // Recorded paths have no leading slash.
  EXPECT_EQ(call.path, "v1/chat/completions");
  EXPECT_EQ(call.authorization, std::string("Bearer ") + kKey);
  EXPECT_EQ(call.body["model"], "tiny-test-model");
  ASSERT_EQ(call.body["messages"].size(), 2u);
  EXPECT_EQ(call.body["messages"][0]["role"], "system");
  EXPECT_NE(call.body["messages"][0]["content"].get<std::string>().find("Fix grammar & spelling"), std::string::npos);
  // The user's text travels alone in the second message; the instructions stay in the system
  // message.
  EXPECT_EQ(call.body["messages"][1], (Json{{"role", "user"}, {"content", "teh plan is good"}}));
}

TEST_F(ChatEndpointTest, PutsToneLanguageAndOptionsIntoThePrompt) {
  ASSERT_EQ(write({{"action", "adjustTone"}, {"text", "Send it."}, {"tone", "empathetic"}}).status, 200);
  ASSERT_EQ(write({{"action", "email"},
                   {"text", "project delayed"},
                   {"tone", "confident"},
                   {"target_language", "Nepali"},
                   {"about", "the client"},
                   {"length", "short"}})
                .status,
            200);
  // The writes run one after the other, so calls[0] belongs to adjustTone and calls[1] to email.
  std::vector<RecordedCall> calls = fake.calls();
  ASSERT_EQ(calls.size(), 2u);
  std::string tonePrompt = calls[0].body["messages"][0]["content"];
  EXPECT_NE(tonePrompt.find("kind, understanding, and considerate"), std::string::npos) << tonePrompt;
  std::string emailPrompt = calls[1].body["messages"][0]["content"];
  // Tones are expected as their descriptions, not their names: "confident" must appear as "assured
  // and direct, without hedging".
  for (const char* expected :
       {"Write an email", "Subject:", "assured and direct, without hedging", "Nepali", "the client", "short"}) {
    EXPECT_NE(emailPrompt.find(expected), std::string::npos) << expected << " missing in:\n" << emailPrompt;
  }
}

TEST_F(ChatEndpointTest, SplitsModelAnswerIntoThreeReplies) {
  // Each line becomes one reply with its number removed, so "1. Sure, Friday works." is passed on
  // as "Sure, Friday works.".
  fake.answer(200, "1. Sure, Friday works.\n2. Could we do Monday instead?\n3. Let me check and confirm.");
  HttpResult answer = write({{"action", "reply"}, {"text", "Can we meet on Friday?"}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.json(),
            (Json{{"replies", {"Sure, Friday works.", "Could we do Monday instead?", "Let me check and confirm."}}}));
}

TEST_F(ChatEndpointTest, AnswersBadGatewayWhenEndpointFails) {
  // The endpoint's 500 is not handed through: the caller gets 502 with the code "upstream_failed".
  fake.answer(500, "");
  HttpResult failed = write({{"action", "rewrite"}, {"text", "hello"}});
  EXPECT_EQ(failed.status, 502);
  EXPECT_EQ(failed.errorCode(), "upstream_failed");

  // A successful answer holding only blanks counts as a failure too, rather than giving an empty
  // result.
  fake.answer(200, "   ");
  HttpResult empty = write({{"action", "rewrite"}, {"text", "hello"}});
  EXPECT_EQ(empty.status, 502);
}

// Runs one failing and one successful write, so the output of both outcomes is searched for the
// key.
TEST_F(ChatEndpointTest, NeverWritesTheKeyToItsOutput) {
  fake.answer(500, "");
  write({{"action", "rewrite"}, {"text", "hello"}});
  fake.answer(200, "ok");
  write({{"action", "rewrite"}, {"text", "hello"}});
  ASSERT_EQ(service.stop(), 0);
  std::string output = service.errorOutput();
  // Without this check, the search below would also pass if no output had been captured at all.
  EXPECT_FALSE(output.empty());
  EXPECT_EQ(output.find(kKey), std::string::npos) << output;
}

// Has no fixture because no fake endpoint may run here. No --llm-key-env is given either, so the
// service must start without a key.
TEST(ChatEndpointUnreachable, AnswersBadGatewayWhenNothingListens) {
  // Port 1 on loopback refuses connections.
  ServiceProcess service({"--test-mode", "--llm-base-url", "http://127.0.0.1:1/v1", "--llm-model", "m"});
  HttpClient client;
  ASSERT_EQ(client.postJson(service.url("test/session"), Json{{"token", "t"}}).status, 200);
  HttpResult answer =
      client.postJson(service.url("api/v1/write"), Json{{"action", "rewrite"}, {"text", "hello"}}, {bearer("t")});
  EXPECT_EQ(answer.status, 502);
}

}  // namespace
}  // namespace sorvane::service::testing
