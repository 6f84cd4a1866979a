/*
 * Runs requests through the offline writer and checks the answers, as exact strings where the
 * wording is fixed and as properties such as a prefix, a length or a reply count where it is not.
 * Most tests build a request, set the fields their tool needs and pass it to resultOf, which uses
 * a new writer per call. The demo label is part of what is checked: it leads the text, except in
 * an email, where it comes after the subject line.
 */
#include "service/offline_writer.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/utf.h"

namespace sorvane::service {
namespace {

WriteRequest request(WritingAction action, std::string text) {
  WriteRequest r;
  r.action = action;
  r.text = std::move(text);
  return r;
}

// A missing result turns into an empty string here, so a test that must tell the two apart calls
// the writer itself, as the reply test does.
std::string resultOf(const WriteRequest& r) {
  OfflineWriter writer;
  return writer.write(r).result.value_or("");
}

TEST(OfflineWriter, EditsTextPerTool) {
  WriteRequest tone = request(WritingAction::adjustTone, "we can ship it monday");
  tone.tone = Tone::friendly;
  WriteRequest translate = request(WritingAction::translate, "Good morning");
  translate.targetLanguage = "French";
  // Sentence counts decide the shorter rows: half is kept, rounded up, so four sentences leave two
  // and three also leave two. "Tehran" and "theme" hold "teh" and "the" inside longer words and
  // must come through unharmed.
  struct Case {
    const char* what;
    WriteRequest request;
    std::string expected;
  } cases[] = {
      {"fix grammar", request(WritingAction::fixGrammar, "i beleive teh  report is DEFINATELY late , im sorry"),
       "[Offline demo] I believe the report is DEFINITELY late, I'm sorry."},
      {"words inside others stay", request(WritingAction::fixGrammar, "Tehran is in Iran. theme"),
       "[Offline demo] Tehran is in Iran. Theme."},
      {"rewrite drops fillers", request(WritingAction::rewrite, "Really good work. it is just very nice"),
       "[Offline demo] Good work. It is nice."},
      {"shorter keeps the first half", request(WritingAction::shorter, "One. Two! Three? Four."),
       "[Offline demo] One. Two!"},
      {"shorter rounds up", request(WritingAction::shorter, "One. Two. Three."), "[Offline demo] One. Two."},
      {"simpler", request(WritingAction::simpler, "We will utilize additional assistance in order to commence."),
       "[Offline demo] We will use more help to start."},
      {"tone", tone, "[Offline demo] Hi there! We can ship it monday."},
      {"translate", translate, "[Offline demo] [English \u2192 French] Good morning."},
  };
  for (const Case& c : cases) EXPECT_EQ(resultOf(c.request), c.expected) << c.what;

  // The added wording is left open: the original must stay in front, with more than 20 further
  // bytes after it.
  std::string longer = resultOf(request(WritingAction::longer, "The launch moved."));
  EXPECT_TRUE(longer.starts_with("[Offline demo] The launch moved. ")) << longer;
  EXPECT_GT(longer.size(), std::string("[Offline demo] The launch moved.").size() + 20);
}

TEST(OfflineWriter, StartsEmailWithSubjectLineTheAppCanSplit) {
  WriteRequest r = request(WritingAction::email, "the meeting moves to friday at ten. please confirm");
  r.about = "Sam";
  r.tone = Tone::casual;
  std::string email = resultOf(r);
  // The app's own rule for a subject line.
  std::smatch match;
  // The lazy group keeps trailing blanks out of the captured subject, while the closing \n+ takes
  // in blank lines, so the match ends where the body begins.
  ASSERT_TRUE(std::regex_search(email, match, std::regex(R"(^Subject:[ \t]*(\S.*?)[ \t]*\r?\n+)")));
  EXPECT_EQ(match[1], "The meeting moves to friday at ten");
  // The match points into email, which must stay alive and unchanged while match is used below.
  std::string body = email.substr(match.length(0));
  EXPECT_TRUE(body.starts_with("[Offline demo] Hi Sam,")) << body;
  EXPECT_NE(body.find("Cheers,"), std::string::npos);

  // A revision keeps the subject on top and labels the new body once.
  WriteRequest revision = r;
  // The draft is the whole earlier email, with its subject and label, so the writer has to cope
  // with a label that is already there.
  revision.draft = email;
  revision.change = DraftChange::shorter;
  std::string revised = resultOf(revision);
  // One line break is left off the expected prefix, so the number of breaks after the subject may
  // shrink by one.
  EXPECT_TRUE(revised.starts_with(match.str(0).substr(0, match.length(0) - 1))) << revised;
  EXPECT_EQ(revised.find("[Offline demo]"), revised.rfind("[Offline demo]"));
}

TEST(OfflineWriter, SummarizesAsParagraphOrKeyPoints) {
  const std::string text = "First point here. Second point here. Third point here. Fourth point here.";
  WriteRequest points = request(WritingAction::summarize, text);
  points.format = SummaryFormat::points;
  points.length = TextLength::short_;
  // Short key points take three of the four sentences and drop their periods; the paragraph below,
  // with default settings, takes two.
  EXPECT_EQ(resultOf(points),
            "[Offline demo] Key points:\n- First point here\n- Second point here\n- Third point here");
  WriteRequest paragraph = request(WritingAction::summarize, text);
  EXPECT_EQ(resultOf(paragraph), "[Offline demo] In summary: first point here. Second point here.");
}

TEST(OfflineWriter, KeepsPostForXWithin280Characters) {
  // The input is 805 UTF-16 units, far over the limit, and its accented letters take two bytes
  // each in UTF-8 but one unit in UTF-16.
  WriteRequest r =
      request(WritingAction::socialPost, std::string(500, 'a') + " \u00e9\u00e9\u00e9 " + std::string(300, 'b'));
  r.platform = PostPlatform::x;
  std::string post = resultOf(r);
  EXPECT_TRUE(isValidUtf8(post));
  // The label counts towards the 280 units.
  EXPECT_LE(utf16Length(post), 280u);
  EXPECT_TRUE(post.starts_with("[Offline demo] "));
}

TEST(OfflineWriter, GivesThreeLabelledRepliesAndNoResult) {
  OfflineWriter writer;
  WriteAnswer answer = writer.write(request(WritingAction::reply, "Could you send the file?"));
  EXPECT_FALSE(answer.result);
  ASSERT_EQ(answer.replies.size(), 3u);
  for (const std::string& reply : answer.replies) EXPECT_TRUE(reply.starts_with("[Offline demo] ")) << reply;
}

TEST(OfflineWriter, LabelsEveryCreateTool) {
  // The language tag comes second, after the demo label, whichever of these tools is asked.
  for (WritingAction action : {WritingAction::summarize, WritingAction::smartReply, WritingAction::proposal,
                               WritingAction::socialPost, WritingAction::ask}) {
    WriteRequest r = request(action, "Build a small shop website.");
    r.targetLanguage = "German";
    std::string text = resultOf(r);
    EXPECT_TRUE(text.starts_with("[Offline demo] [in German] ")) << nameOf(action) << ": " << text;
  }
}

}  // namespace
}  // namespace sorvane::service
