// api/v1/write against the real service with its offline writer.

#include <gtest/gtest.h>

#include "service/tests/http_test_client.h"
#include "service/tests/service_process.h"

namespace sorvane::service::testing {
namespace {

// Runs a real service process per test and posts to api/v1/write with the token that SetUp
// registers. Both write() overloads end in the same POST: the string one sends its bytes
// untouched, so a test can send broken JSON or broken UTF-8, and the Json one serialises first.
// Refusals are judged by status and error code, successes by the "result" or "replies" member.
class WriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(client.postJson(service.url("test/session"), Json{{"token", "tok-1"}, {"name", "Ada"}}).status, 200);
  }
  HttpResult write(const std::string& body) {
    return client.post(service.url("api/v1/write"), body,
                       {bearer("tok-1"), "Content-Type: application/json; charset=utf-8"});
  }
  // dump() yields a string, so this calls the raw overload and not itself.
  HttpResult write(const Json& body) { return write(body.dump()); }

  ServiceProcess service;
  HttpClient client;
};

// Counts pieces, not bytes: 10001 emoji of four bytes each make 40004 bytes but 20002 UTF-16
// units, just over the limit of 20000.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Status 400 stands for a request of the wrong form, 413 for too much text and 422 for text that
// is well formed but can't be worked on. Each case breaks one rule and is valid otherwise, so the
// expected code can come from that rule alone.
TEST_F(WriteTest, RefusesRequestsThatBreakTheBodyRules) {
  struct Case {
    const char* what;
    // Raw text rather than Json, because some cases are not JSON or not UTF-8. The lengths sit
    // just past their limits: 41 letters for a language, 20001 for the text. In the case with
    // "about", 15000 and 6000 each fit alone, but their sum of 21000 does not.
    std::string body;
    long status;
    const char* code;
  } cases[] = {
      {"unknown action", R"({"action": "poem", "text": "hi"})", 400, "bad_request"},
      {"action in other case", R"({"action": "Rewrite", "text": "hi"})", 400, "bad_request"},
      {"no action", R"({"text": "hi"})", 400, "bad_request"},
      {"no text", R"({"action": "rewrite"})", 400, "bad_request"},
      {"text not a string", R"({"action": "rewrite", "text": 5})", 400, "bad_request"},
      {"unknown tone", R"({"action": "adjustTone", "text": "hi", "tone": "angry"})", 400, "bad_request"},
      {"unknown key", R"({"action": "rewrite", "text": "hi", "colour": "red"})", 400, "bad_request"},
      {"option on an edit tool", R"({"action": "rewrite", "text": "hi", "length": "short"})", 400, "bad_request"},
      {"unknown length", R"({"action": "email", "text": "hi", "length": "huge"})", 400, "bad_request"},
      {"unknown format", R"({"action": "summarize", "text": "hi", "format": "haiku"})", 400, "bad_request"},
      {"format on another tool", R"({"action": "email", "text": "hi", "format": "points"})", 400, "bad_request"},
      {"unknown platform", R"({"action": "socialPost", "text": "hi", "platform": "myspace"})", 400, "bad_request"},
      {"platform of another tool", R"({"action": "socialPost", "text": "hi", "platform": "upwork"})", 400,
       "bad_request"},
      {"unknown change", R"({"action": "email", "text": "hi", "draft": "d", "change": "rhyme"})", 400, "bad_request"},
      {"draft without change", R"({"action": "email", "text": "hi", "draft": "d"})", 400, "bad_request"},
      {"change without draft", R"({"action": "email", "text": "hi", "change": "shorter"})", 400, "bad_request"},
      {"language on rewrite", R"({"action": "rewrite", "text": "hi", "target_language": "French"})", 400,
       "bad_request"},
      {"language too long",
       R"({"action": "translate", "text": "hi", "target_language": ")" + std::string(41, 'x') + "\"}", 400,
       "bad_request"},
      {"blank language", R"({"action": "translate", "text": "hi", "target_language": "  "})", 400, "bad_request"},
      {"language with a line break", R"({"action": "translate", "text": "hi", "target_language": "Fr\nench"})", 400,
       "bad_request"},
      {"not an object", R"(["rewrite", "hi"])", 400, "bad_request"},
      {"not JSON", "action=rewrite&text=hi", 400, "bad_request"},
      {"not UTF-8", "{\"action\": \"rewrite\", \"text\": \"caf\xe9\"}", 400, "bad_request"},
      {"overlong UTF-8", "{\"action\": \"rewrite\", \"text\": \"\xc0\xaf\"}", 400, "bad_request"},
      {"empty text", R"({"action": "rewrite", "text": ""})", 422, "unprocessable"},
      {"white space only", R"({"action": "rewrite", "text": " \n\t\u00a0\u3000 "})", 422, "unprocessable"},
      {"refusal marker", R"({"action": "rewrite", "text": "please [[refuse]] this"})", 422, "unprocessable"},
      {"text too long", R"({"action": "rewrite", "text": ")" + std::string(20001, 'a') + "\"}", 413, "too_long"},
      {"text and about too long together",
       R"({"action": "email", "text": ")" + std::string(15000, 'a') + R"(", "about": ")" + std::string(6000, 'b') +
           "\"}",
       413, "too_long"},
      // Characters outside the BMP count twice, as in the app.
      {"emoji over the limit", R"({"action": "rewrite", "text": ")" + repeat("\U0001F600", 10001) + "\"}", 413,
       "too_long"},
  };
  for (const Case& c : cases) {
    HttpResult answer = write(c.body);
    // The answer's body is printed on failure, since its message tells which rule the service
    // applied.
    EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
    EXPECT_EQ(answer.errorCode(), c.code) << c.what;
    // Only the type of the message is checked, so its wording can change without breaking the
    // test.
    EXPECT_TRUE(answer.json()["error"]["message"].is_string()) << c.what;
  }
}

// The counterpart of the refusals: 20000 units pass where 20001 fail, and a language of 40
// characters passes where 41 fail. The accented text takes 40000 bytes but 20000 units, so a limit
// counted in bytes would refuse it.
TEST_F(WriteTest, AcceptsRequestsAtTheEdgesOfTheRules) {
  struct Case {
    const char* what;
    // These bodies are all valid JSON, so the Json overload of write() can build them.
    Json body;
  } cases[] = {
      {"exactly the limit", {{"action", "rewrite"}, {"text", std::string(20000, 'a')}}},
      // Two bytes each in UTF-8 but one unit each in the app's count.
      {"limit in accented letters", {{"action", "rewrite"}, {"text", repeat("\u00e9", 20000)}}},
      {"language outside the list", {{"action", "translate"}, {"text", "Hello"}, {"target_language", "Klingon"}}},
      {"language of 40 characters",
       {{"action", "translate"}, {"text", "Hello"}, {"target_language", std::string(40, 'k')}}},
      {"tone on an edit tool", {{"action", "rewrite"}, {"text", "hi"}, {"tone", "casual"}}},
      {"every email option",
       {{"action", "email"},
        {"text", "meeting moved to friday"},
        {"tone", "friendly"},
        {"target_language", "German"},
        {"about", "Sam"},
        {"length", "long"},
        {"draft", "Subject: Meeting\n\nHi Sam"},
        {"change", "tone"}}},
      {"summary as points",
       {{"action", "summarize"}, {"text", "One. Two. Three."}, {"format", "points"}, {"length", "short"}}},
      {"proposal for a job",
       {{"action", "proposal"}, {"text", "Senior C++ developer"}, {"platform", "job"}, {"about", "C++"}}},
      {"post for X", {{"action", "socialPost"}, {"text", "We shipped"}, {"platform", "x"}}},
  };
  for (const Case& c : cases) {
    HttpResult answer = write(c.body);
    EXPECT_EQ(answer.status, 200) << c.what << ": " << answer.body;
    // No case uses "reply", the action that answers with "replies" instead of "result".
    EXPECT_TRUE(answer.json()["result"].is_string()) << c.what;
  }
}

TEST_F(WriteTest, AnswersUnauthorizedBeforeLookingAtTheBody) {
  // The first pass sends no token, the second one that was never registered.
  for (const std::vector<std::string>& headers : {std::vector<std::string>{}, {bearer("someone-else")}}) {
    // This body would earn a 400 if it were parsed first, so the 401 proves that the token is
    // checked before it.
    HttpResult answer = client.post(service.url("api/v1/write"), "not even json", headers);
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(answer.errorCode(), "unauthorized");
  }
}

TEST_F(WriteTest, GivesThreeRepliesForReply) {
  HttpResult answer = write(Json{{"action", "reply"}, {"text", "Can we meet on Friday?"}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  Json body = answer.json();
  // An answer carries one of the two members, so a client can tell by the name which shape it got.
  EXPECT_FALSE(body.contains("result"));
  ASSERT_TRUE(body["replies"].is_array());
  // Fatal on a mismatch, because the lines below index the first two replies.
  ASSERT_EQ(body["replies"].size(), 3u);
  for (const Json& reply : body["replies"]) {
    ASSERT_TRUE(reply.is_string());
    EXPECT_TRUE(reply.get<std::string>().starts_with("[Offline demo] "));
  }
  // Guards against one text being repeated; only the first two replies are compared.
  EXPECT_NE(body["replies"][0], body["replies"][1]);
}

TEST_F(WriteTest, FixesMisspellingsInLabelledOfflineText) {
  HttpResult answer = write(Json{{"action", "fixGrammar"}, {"text", "i think teh plan works. we recieve it tomorow"}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  // Beyond the four corrected words, "i" becomes "I", the second sentence gains its capital and a
  // final stop is added. The label in front marks the text as coming from the offline writer.
  EXPECT_EQ(answer.json()["result"], "[Offline demo] I think the plan works. We receive it tomorrow.");
}

TEST_F(WriteTest, AnswersJsonWithUtf8ContentType) {
  HttpResult answer = write(Json{{"action", "translate"}, {"text", "Grüße"}, {"target_language", "French"}});
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("content-type"), "application/json; charset=utf-8");
  // The umlaut and the sharp s must come through request and answer unchanged. The stop at the end
  // is added by the writer, as the input has none.
  EXPECT_EQ(answer.json()["result"], "[Offline demo] [English \u2192 French] Grüße.");
}

TEST(WriteLimits, FollowsConfiguredLimitAndMarker) {
  // These arguments replace the defaults, so --test-mode has to be repeated or the session call
  // below would get 404.
  ServiceProcess service({"--test-mode", "--max-text-chars", "12", "--refuse-marker", "NOPE"});
  HttpClient client;
  ASSERT_EQ(client.postJson(service.url("test/session"), Json{{"token", "t"}}).status, 200);
  auto write = [&](const std::string& text) {
    return client.postJson(service.url("api/v1/write"), Json{{"action", "rewrite"}, {"text", text}}, {bearer("t")});
  };
  // Twelve letters meet the limit exactly and thirteen pass it, which pins the comparison to "more
  // than".
  EXPECT_EQ(write("abcdefghijkl").status, 200);
  EXPECT_EQ(write("abcdefghijklm").status, 413);
  // This text has eight characters and the next one ten, both within the limit of twelve, so only
  // the marker can decide their status.
  EXPECT_EQ(write("say NOPE").status, 422);
  EXPECT_EQ(write("[[refuse]]").status, 200);  // the default marker no longer applies
}

}  // namespace
}  // namespace sorvane::service::testing
