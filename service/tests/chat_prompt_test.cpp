/*
 * Checks how a request becomes a prompt for a chat model, how the model's answer is split into
 * replies, and which endpoint URLs count as loopback. The functions are called directly, without a
 * service or a network. buildChatPrompt is tested mostly by searching for pieces, so the wording
 * around them may change without breaking a test. splitReplies and isLoopbackHttpUrl are compared
 * exactly, case by case, from tables.
 */
#include <gtest/gtest.h>

#include "service/chat_writer.h"

namespace sorvane::service {
namespace {

bool holds(const std::string& text, std::string_view piece) { return text.find(piece) != std::string::npos; }

TEST(ChatPrompt, NamesToolAndCarriesTheUsersTextAlone) {
  WriteRequest r;
  r.action = WritingAction::translate;
  r.text = "Good morning, team.";
  r.targetLanguage = "Chinese (Traditional)";
  ChatPrompt prompt = buildChatPrompt(r);
  EXPECT_TRUE(holds(prompt.system, "Translate")) << prompt.system;
  EXPECT_TRUE(holds(prompt.system, "Chinese (Traditional)")) << prompt.system;
  // Equality, not a search: with no draft, nothing may be added around the user's text.
  EXPECT_EQ(prompt.user, r.text);
}

TEST(ChatPrompt, DescribesCreateOptionsAndRevision) {
  WriteRequest r;
  r.action = WritingAction::proposal;
  r.text = "Need a logo for a bakery";
  r.about = "branding, Illustrator";
  r.platform = PostPlatform::fiverr;
  r.length = TextLength::long_;
  r.tone = Tone::friendly;
  r.draft = "Hello! I can design your logo.";
  r.change = DraftChange::simpler;
  ChatPrompt prompt = buildChatPrompt(r);
  for (std::string_view piece : {"Proposal & cover letter", "Fiverr", "branding, Illustrator", "long",
                                 "warm, approachable, and positive", "simpler"}) {
    EXPECT_TRUE(holds(prompt.system, piece)) << piece << " missing in:\n" << prompt.system;
  }
  // With a draft to revise, the user part carries both the text and the draft, so each is searched
  // for.
  EXPECT_TRUE(holds(prompt.user, r.text));
  EXPECT_TRUE(holds(prompt.user, *r.draft));
}

TEST(ChatPrompt, AsksForJsonRepliesOnlyForReply) {
  WriteRequest r;
  r.action = WritingAction::reply;
  r.text = "Are you free?";
  EXPECT_TRUE(holds(buildChatPrompt(r).system, "JSON array"));
  // Only the action changes between the two prompts, so the difference in wording comes from it
  // alone.
  r.action = WritingAction::rewrite;
  EXPECT_FALSE(holds(buildChatPrompt(r).system, "JSON"));
}

// List markers, surrounding quotes and blanks are stripped, and at most three replies are kept. In
// an array, entries that are empty or not strings are dropped: "A", 7, "", "B" gives two replies.
// Valid JSON that is neither array nor object, such as 42, is read as a plain line. Blank content
// gives an empty list.
TEST(ChatReplies, ReadsTheShapesModelsAnswerIn) {
  using Replies = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string content;
    Replies expected;
  } cases[] = {
      {"JSON array", R"(["Yes!", " Maybe later. ", "No, sorry."])", {"Yes!", "Maybe later.", "No, sorry."}},
      {"fenced JSON", "```json\n[\"A\", \"B\", \"C\"]\n```", {"A", "B", "C"}},
      {"object with replies", R"({"replies": ["A", 7, "", "B"]})", {"A", "B"}},
      {"numbered lines", "1. First\n2) Second\n\n3. \"Third\"", {"First", "Second", "Third"}},
      {"bullets", "- One\n* Two\n\u2022 Three", {"One", "Two", "Three"}},
      {"more than three", "a\nb\nc\nd", {"a", "b", "c"}},
      {"JSON of another kind is text", "42", {"42"}},
      {"blank", " \n \n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitReplies(c.content), c.expected) << c.what;
}

TEST(ChatEndpointUrl, AcceptsOnlyLoopbackHosts) {
  struct Case {
    const char* url;
    bool loopback;
  } cases[] = {
      {"http://127.0.0.1:8080/v1", true},
      {"https://localhost/v1", true},
      {"http://[::1]:11434", true},
      {"HTTP://LOCALHOST:1/v1", true},
      {"http://127.0.0.1.evil.example/v1", false},
      {"http://127.0.0.1@evil.example/v1", false},
      {"http://evil.example/127.0.0.1", false},
      {"http://localhost:/v1", false},
      {"http://localhost:80a/v1", false},
      {"ftp://127.0.0.1/", false},
      {"127.0.0.1:8080", false},
      {"http://10.0.0.1/v1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isLoopbackHttpUrl(c.url), c.loopback) << c.url;
}

}  // namespace
}  // namespace sorvane::service
