/*
 * Pins the texts, wire names and request JSON of the writing tools against values spelled out
 * here, so a changed word or a reordered enum fails a test. Most tests walk a table of rows and
 * compare each row with what the catalog functions return. Enums are checked in both directions,
 * from member to name and back, and by position in allMembers. The later tests move from the
 * option object to the full request body, comparing dumped JSON as text so that key order counts
 * too. No test shares mutable state with another, so they can run in any order.
 */
#include "app/services/writing_catalog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace sorvane {
namespace {

// Holds the expected answers for one tool. The string views point at literals, which live for the
// whole program, so the rows own nothing.
struct ActionRow {
  WritingAction action;
  std::string_view name;
  std::string_view label;
  std::string_view description;
  std::string_view shortLabel;
  bool create;
  std::string_view working;
};

// Rows must stand in the same order as the enum, because the test below pairs them with allMembers
// by index. The last column is the progress text without inputs, which is why adjustTone already
// says professional and translate says English.
const ActionRow kActions[] = {
    {WritingAction::rewrite, "rewrite", "Rewrite", "Make it clearer and smoother", "Rewrite", false,
     "Rewriting your text…"},
    {WritingAction::fixGrammar, "fixGrammar", "Fix grammar & spelling", "Correct mistakes, keep your wording",
     "Fix grammar", false, "Checking grammar and spelling…"},
    {WritingAction::adjustTone, "adjustTone", "Adjust tone", "Rewrite it in a different tone", "Change tone", false,
     "Making it professional…"},
    {WritingAction::translate, "translate", "Translate", "Into the language you choose", "Translate", false,
     "Translating into English…"},
    {WritingAction::shorter, "shorter", "Make shorter", "Cut it down, keep the point", "Shorter", false,
     "Making it shorter…"},
    {WritingAction::longer, "longer", "Make longer", "Add detail and explanation", "Longer", false,
     "Making it longer…"},
    {WritingAction::simpler, "simpler", "Make simpler", "Plain words anyone can follow", "Simpler", false,
     "Making it simpler…"},
    {WritingAction::reply, "reply", "Suggest replies", "Three ready-to-send answers", "Reply", false,
     "Writing reply ideas…"},
    {WritingAction::email, "email", "Write an email", "Subject and full email from a few words", "Email", true,
     "Writing your email…"},
    {WritingAction::summarize, "summarize", "Summarize", "Long text as a short summary or key points", "Summarize",
     true, "Summarizing…"},
    {WritingAction::smartReply, "smartReply", "Smart reply", "A full answer that says what you want", "Smart reply",
     true, "Writing your reply…"},
    {WritingAction::proposal, "proposal", "Proposal & cover letter", "For Upwork, Fiverr or a job", "Proposal", true,
     "Writing your proposal…"},
    {WritingAction::socialPost, "socialPost", "Social post", "For Facebook, LinkedIn, X or Instagram", "Social post",
     true, "Writing your post…"},
    {WritingAction::ask, "ask", "Ask AI", "Tell it what to write", "Ask AI", true, "Writing…"},
};

TEST(WritingAction, CarriesTheTextsAndKindOfEveryToolInDeclarationOrder) {
  // Stops the test when the counts differ, since the loop indexes both sequences with the same i
  // and would otherwise read past the shorter one. A new tool therefore fails here until it gets a
  // row.
  ASSERT_EQ(std::size(kActions), allMembers<WritingAction>().size());
  std::set<std::string_view> icons;
  for (std::size_t i = 0; i < std::size(kActions); ++i) {
    const ActionRow& row = kActions[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(allMembers<WritingAction>()[i], row.action);
    EXPECT_EQ(memberName(row.action), row.name);
    // The name has to lead back to the same member, so two tools sharing a name could not both
    // pass.
    EXPECT_EQ(memberFromName<WritingAction>(row.name), row.action);
    EXPECT_EQ(label(row.action), row.label);
    EXPECT_EQ(description(row.action), row.description);
    EXPECT_EQ(shortLabel(row.action), row.shortLabel);
    EXPECT_EQ(isCreate(row.action), row.create);
    EXPECT_EQ(working(row.action), row.working);
    EXPECT_FALSE(iconName(row.action).empty());
    // A set refuses a value it already holds, so insert reports false as soon as a second tool
    // returns an icon name seen earlier. The set keeps views, not copies, so the names must
    // outlive the loop.
    EXPECT_TRUE(icons.insert(iconName(row.action)).second) << "icon shared with another tool";
  }
}

// Collects the tools in allMembers order, so the expected list has to follow that order as well.
// With fourteen tools, eight differ and six, such as translate and ask, use one text for both
// labels. Giving a tool a new short label means adding it here.
TEST(WritingAction, ShortLabelDiffersFromLabelForExactlyTheEightAbbreviatedTools) {
  std::vector<WritingAction> differing;
  for (WritingAction action : allMembers<WritingAction>()) {
    if (shortLabel(action) != label(action)) differing.push_back(action);
  }
  EXPECT_EQ(differing,
            (std::vector<WritingAction>{WritingAction::fixGrammar, WritingAction::adjustTone, WritingAction::shorter,
                                        WritingAction::longer, WritingAction::simpler, WritingAction::reply,
                                        WritingAction::email, WritingAction::proposal}));
}

TEST(Tone, CarriesLabelsAndPhrasesWithProfessionalAsDefault) {
  struct Row {
    Tone tone;
    std::string_view name, label, phrase;
  };
  // Same index pairing as for the tools: row i must describe member i of Tone.
  const Row rows[] = {
      {Tone::professional, "professional", "Professional", "polished, clear, and businesslike"},
      {Tone::friendly, "friendly", "Friendly", "warm, approachable, and positive"},
      {Tone::casual, "casual", "Casual", "relaxed and conversational"},
      {Tone::confident, "confident", "Confident", "assured and direct, without hedging"},
      {Tone::empathetic, "empathetic", "Empathetic", "kind, understanding, and considerate"},
      {Tone::concise, "concise", "Concise", "brief and to the point, with no filler"},
  };
  ASSERT_EQ(std::size(rows), allMembers<Tone>().size());
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(allMembers<Tone>()[i], rows[i].tone);
    EXPECT_EQ(memberName(rows[i].tone), rows[i].name);
    EXPECT_EQ(label(rows[i].tone), rows[i].label);
    EXPECT_EQ(phrase(rows[i].tone), rows[i].phrase);
  }
  // The default is checked apart from the order, so moving professional away from the front would
  // fail the loop but not this line.
  EXPECT_EQ(kDefaultTone, Tone::professional);
}

// short and long are C++ keywords, so the members carry a trailing underscore that must not leak
// into the name that is sent or parsed.
TEST(CreateChoices, TravelByMemberNameAndCarryTheirLabels) {
  EXPECT_EQ(memberName(TextLength::short_), "short");
  EXPECT_EQ(memberName(TextLength::medium), "medium");
  EXPECT_EQ(memberName(TextLength::long_), "long");
  EXPECT_EQ(memberFromName<TextLength>("long"), TextLength::long_);
  // Parsing accepts the outward name and nothing close to it: "long" gives long_, while the C++
  // spelling gives no value.
  EXPECT_EQ(memberFromName<TextLength>("long_"), std::nullopt);
  EXPECT_EQ(label(TextLength::short_), "Short");
  EXPECT_EQ(label(TextLength::long_), "Long");
  EXPECT_EQ(label(SummaryFormat::paragraph), "Summary");
  EXPECT_EQ(label(SummaryFormat::points), "Key points");
  EXPECT_EQ(label(PostPlatform::job), "Job application");
  EXPECT_EQ(label(PostPlatform::linkedin), "LinkedIn");
  EXPECT_EQ(memberName(DraftChange::tone), "tone");
  EXPECT_EQ(label(DraftChange::simpler), "Simpler");
}

TEST(Working, NamesTheToneInLowerCaseAndTheLanguageWithTheirFallbacks) {
  struct Row {
    WritingAction action;
    WorkingInputs inputs;
    std::string_view expected;
  };
  // Designated initializers leave the unnamed inputs unset, so {} exercises the fallbacks. A
  // language is put into the sentence exactly as given, while a tone appears in lower case
  // although its label is capitalized, as in Empathetic and "Making it empathetic…".
  const Row rows[] = {
      {WritingAction::adjustTone, {.tone = Tone::empathetic}, "Making it empathetic…"},
      {WritingAction::adjustTone, {.tone = Tone::friendly}, "Making it friendly…"},
      {WritingAction::adjustTone, {}, "Making it professional…"},
      {WritingAction::translate, {.language = "Nepali"}, "Translating into Nepali…"},
      {WritingAction::translate, {.language = "Klingon"}, "Translating into Klingon…"},
      {WritingAction::translate, {}, "Translating into English…"},
      // Inputs that do not concern a tool leave its text alone.
      {WritingAction::rewrite, {.tone = Tone::casual, .language = "German"}, "Rewriting your text…"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(working(row.action, row.inputs), row.expected);
  }
}

TEST(WritingLanguages, ListsTwentySevenUniqueNamesWithEnglishFirst) {
  EXPECT_EQ(writingLanguages.size(), 27u);
  EXPECT_EQ(writingLanguages.front(), "English");
  EXPECT_EQ(kFallbackLanguage, "English");
  // Checking one name in the middle as well as both ends catches an insertion or removal that
  // shifts the list while its length stays 27.
  EXPECT_EQ(writingLanguages[15], "Chinese (Simplified)");
  EXPECT_EQ(writingLanguages.back(), "Nepali");
  // Duplicates collapse in a set, so a repeated name would leave fewer than 27 elements and fail
  // the size comparison.
  std::set<std::string_view> unique(writingLanguages.begin(), writingLanguages.end());
  EXPECT_EQ(unique.size(), writingLanguages.size());
}

TEST(PostPlatform, OfGivesTheToolsPlatformsInDeclarationOrder) {
  using P = PostPlatform;
  EXPECT_EQ(postPlatformsOf(WritingAction::socialPost), (std::vector<P>{P::facebook, P::linkedin, P::x, P::instagram}));
  EXPECT_EQ(postPlatformsOf(WritingAction::proposal), (std::vector<P>{P::upwork, P::fiverr, P::job}));
  // The twelve tools other than the two checked above must give an empty list, so a tool added
  // later is held to that too unless it is excluded here.
  for (WritingAction action : allMembers<WritingAction>()) {
    if (action == WritingAction::socialPost || action == WritingAction::proposal) continue;
    EXPECT_TRUE(postPlatformsOf(action).empty()) << memberName(action);
  }
}

TEST(CreateOptions, ToJsonWritesOnlyTheKeysThatApplyInTheirOrder) {
  struct Row {
    const char* what;
    CreateOptions options;
    std::string expected;
  };
  // The keys come in the order about, length, format, platform, draft, change. about is trimmed
  // and left out when nothing remains, whereas draft keeps its spaces. draft and change are
  // written only as a pair: either one alone is dropped, but an empty draft still counts as
  // present, so "" with simpler gives both keys.
  const Row rows[] = {
      {"nothing set", {}, R"({})"},
      {"everything set, about trimmed",
       {.about = "  my boss \n",
        .length = TextLength::long_,
        .format = SummaryFormat::points,
        .platform = PostPlatform::x,
        .draft = "  Earlier draft ",
        .change = DraftChange::tone},
       R"({"about":"my boss","length":"long","format":"points","platform":"x","draft":"  Earlier draft ","change":"tone"})"},
      {"blank about", {.about = " \t\n", .length = TextLength::short_}, R"({"length":"short"})"},
      {"empty about", {.about = "", .format = SummaryFormat::paragraph}, R"({"format":"paragraph"})"},
      {"draft without change", {.platform = PostPlatform::upwork, .draft = "Earlier"}, R"({"platform":"upwork"})"},
      {"change without draft",
       {.length = TextLength::medium, .change = DraftChange::shorter},
       R"({"length":"medium"})"},
      {"empty draft with change", {.draft = "", .change = DraftChange::simpler}, R"({"draft":"","change":"simpler"})"},
  };
  for (const Row& row : rows) {
    // The dumped text is compared rather than a parsed object, because two objects with their keys
    // in different order could compare equal. The label names the failing row.
    EXPECT_EQ(dumpJson(row.options.toJson()), row.expected) << row.what;
  }
}

TEST(WriteRequestBody, FollowsTheRulesOfEachKindOfTool) {
  struct Row {
    const char* what;
    WritingAction action;
    std::string text;
    std::optional<Tone> tone;
    std::optional<std::string> language;
    std::optional<CreateOptions> options;
    std::string expected;
  };
  // Shared by several rows to show the contrast: create tools turn it into "about":"Sam" and
  // "length":"short", while translate and the edit tools send none of it.
  const CreateOptions someOptions{.about = " Sam ", .length = TextLength::short_};
  // Three kinds of tool appear. Translate always sends a target_language, with English when none
  // is given, and ignores options. Create tools send tone and language only when given, then merge
  // the option keys into the same flat object. Edit tools send the tone if there is one but drop
  // language and options. The text goes out unchanged in all rows, including outer spaces and a
  // final newline.
  const Row rows[] = {
      {"translate without a language falls back to English", WritingAction::translate, "Hallo", std::nullopt,
       std::nullopt, std::nullopt, R"({"action":"translate","text":"Hallo","target_language":"English"})"},
      {"translate names the language given", WritingAction::translate, "Hello", std::nullopt, "Nepali", std::nullopt,
       R"({"action":"translate","text":"Hello","target_language":"Nepali"})"},
      {"translate ignores options", WritingAction::translate, "Hello", std::nullopt, "Thai", someOptions,
       R"({"action":"translate","text":"Hello","target_language":"Thai"})"},
      {"create tool without a language sends none", WritingAction::email, "lunch friday", Tone::friendly, std::nullopt,
       someOptions, R"({"action":"email","text":"lunch friday","tone":"friendly","about":"Sam","length":"short"})"},
      {"create tool sends the language before the options", WritingAction::smartReply, "yes", std::nullopt, "French",
       someOptions,
       R"({"action":"smartReply","text":"yes","target_language":"French","about":"Sam","length":"short"})"},
      {"create tool with blank about sends no about", WritingAction::proposal, "logo design", Tone::confident,
       std::nullopt, CreateOptions{.about = "   ", .platform = PostPlatform::fiverr},
       R"({"action":"proposal","text":"logo design","tone":"confident","platform":"fiverr"})"},
      {"create tool without options", WritingAction::ask, "a haiku", std::nullopt, std::nullopt, std::nullopt,
       R"({"action":"ask","text":"a haiku"})"},
      {"edit tool sends tone but neither language nor options", WritingAction::adjustTone, "  hi there ",
       Tone::empathetic, "German", someOptions, R"({"action":"adjustTone","text":"  hi there ","tone":"empathetic"})"},
      {"edit tool sends the text untouched", WritingAction::fixGrammar, "teh  cat\n", std::nullopt, std::nullopt,
       std::nullopt, R"({"action":"fixGrammar","text":"teh  cat\n"})"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(dumpJson(writeRequestBody(row.action, row.text, row.tone, row.language, row.options)), row.expected)
        << row.what;
  }
}

}  // namespace
}  // namespace sorvane
