/*
 * Drives one controller through filling in forms, generating, revising, cancelling, restoring,
 * clearing and disposal, and checks the form state, the requests sent and the history. A typical
 * test scripts an answer on the fake service, starts a coroutine, runs the harness loop until it
 * is idle and then reads the form. Tests that act in the middle of a request hold its answer, keep
 * the task and finish it later. A history id reaches the form separately from the result, so some
 * tests delay it to check which result it attaches to. The last test repeats the main flow against
 * a service harness, where it waits for conditions instead of an idle loop.
 */
#include "app/state/create_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/history_store.h"
#include "app/state/account_controller.h"
#include "app/tests/controller_test_harness.h"
#include "app/tests/fake_sorvane_api.h"

namespace sorvane {

// GoogleTest finds PrintTo through the namespace of the argument's type, so these overloads stand
// in sorvane; in the unnamed namespace below they would not be found, and failures would show raw
// values instead of names.
void PrintTo(WritingStatus status, std::ostream* os) { *os << memberName(status); }
void PrintTo(WritingAction action, std::ostream* os) { *os << memberName(action); }

namespace {

using testing_support::ControllerHarness;
using testing_support::GatedHistoryStore;
using testing_support::resultOf;
using testing_support::WriteCall;

// Counts pieces, not bytes or characters: repeated("ab", 3) gives "ababab", and an emoji repeated
// 10'000 times makes 20'000 UTF-16 units.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// GoogleTest builds a new fixture for each test, so forms, recorded writes, history and the
// notification count never carry over from one test to another.
class CreateControllerTest : public testing::Test {
 protected:
  CreateControllerTest() {
    // Results are recorded only while history is on. One test below switches it off halfway to get
    // a result without an entry.
    h.settings.setHistoryEnabled(true);
    create = std::make_unique<CreateController>(h.api, h.account, h.history);
    // The listener is added after construction, so the count covers only what a test itself
    // causes.
    subscription = create->addListener([this] { ++notifications; });
  }

  // Selects `tool` and fills in its inputs.
  void fill(WritingAction tool, std::string text, std::string about = "") {
    create->select(tool);
    create->setText(std::move(text));
    create->setAbout(std::move(about));
  }

  // Runs the task as far as it can get, which with a held answer is the pending request. The task
  // goes back to the caller, who must keep it and pass it to finish() later.
  Task<void> started(Task<void> task) {
    h.loop.runUntilIdle();
    return task;
  }

  // Requires the task to be complete once the loop is idle. A failed ASSERT leaves only this
  // helper, not the calling test. await_resume() rethrows what escaped the coroutine, so an
  // unexpected exception fails the test instead of being lost.
  void finish(Task<void> task) {
    h.loop.runUntilIdle();
    ASSERT_TRUE(task.done());
    task.await_resume();
  }

  // The answer is queued before generate() starts, so the request finds it waiting and the whole
  // run completes inside finish().
  void generateWith(WriteResult answer) {
    h.api.writeScript.answer(std::move(answer));
    finish(create->generate());
  }

  // Calling back() on an empty list would be undefined behaviour, so a missing request becomes an
  // exception that GoogleTest reports as a failure. Call this again after each new request,
  // because the last write changes.
  const WriteCall& lastWrite() const {
    if (h.api.writes.empty()) throw std::logic_error("no write was sent");
    return h.api.writes.back();
  }

  // Declared first and therefore destroyed last: the controller is built from this harness's api,
  // account and history. The subscription goes before the controller for the same reason of
  // reverse order.
  ControllerHarness h;
  std::unique_ptr<CreateController> create;
  Subscription subscription;
  int notifications = 0;
};

TEST_F(CreateControllerTest, KeepsOneFormPerCreateToolWithItsDefaults) {
  struct Case {
    WritingAction tool;
    std::optional<PostPlatform> platform;
    std::optional<std::string> language;
  };
  // The row order matters, because the row index is also used to look up forms()[i].
  const Case cases[] = {
      {WritingAction::email, std::nullopt, "English"},
      {WritingAction::summarize, std::nullopt, std::nullopt},
      {WritingAction::smartReply, std::nullopt, std::nullopt},
      {WritingAction::proposal, PostPlatform::upwork, "English"},
      {WritingAction::socialPost, PostPlatform::facebook, "English"},
      {WritingAction::ask, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(create->selected(), WritingAction::email);
  // An ASSERT, since the loop below indexes forms() up to 5 and would read past the end of a
  // shorter list.
  ASSERT_EQ(create->forms().size(), 6u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(memberName(c.tool));
    const CreateForm& form = create->formOf(c.tool);
    EXPECT_EQ(create->forms()[i].action, c.tool) << "forms follow the Create page's order";
    EXPECT_EQ(form.action, c.tool);
    EXPECT_EQ(form.platform, c.platform);
    EXPECT_EQ(form.language, c.language);
    EXPECT_EQ(form.tone, std::nullopt);
    EXPECT_EQ(form.length, TextLength::medium);
    EXPECT_EQ(form.format, SummaryFormat::paragraph);
    EXPECT_EQ(form.status, WritingStatus::idle);
    EXPECT_FALSE(form.result);
    EXPECT_FALSE(form.historyId);
    EXPECT_EQ(form.generation, 0u);
  }
}

// An action that is not a Create tool is ignored without a notification, and so is selecting the
// tool that is already selected. Only the one real switch notifies, which keeps the count at 1.
TEST_F(CreateControllerTest, SelectSwitchesOnlyBetweenCreateTools) {
  create->select(WritingAction::rewrite);
  EXPECT_EQ(create->selected(), WritingAction::email);
  EXPECT_EQ(notifications, 0);
  create->select(WritingAction::ask);
  EXPECT_EQ(create->selected(), WritingAction::ask);
  EXPECT_EQ(notifications, 1);
  create->select(WritingAction::ask);
  EXPECT_EQ(notifications, 1);
}

// Switching back to email must bring back both of its inputs, while the text typed for ask stays
// readable through formOf() although that form is no longer selected.
TEST_F(CreateControllerTest, FormsKeepTheirOwnInputsAcrossSwitches) {
  fill(WritingAction::email, "Monday off", "my manager");
  fill(WritingAction::ask, "a birthday wish");
  create->select(WritingAction::email);
  EXPECT_EQ(create->form().text, "Monday off");
  EXPECT_EQ(create->form().about, "my manager");
  EXPECT_EQ(create->formOf(WritingAction::ask).text, "a birthday wish");
}

TEST_F(CreateControllerTest, BlocksEmptyAndOverlongFormsCountingUtf16Units) {
  struct Case {
    const char* what;
    WritingAction tool;
    std::string text;
    std::string about;
    // nullopt means the form may be sent.
    std::optional<std::string_view> reason;
    std::size_t chars;
  };
  // One code point outside the basic plane, which takes a surrogate pair in UTF-16. 10'000 of them
  // plus "x" make 20'001 units, one over the limit, although there are only 10'001 characters.
  const std::string emoji = "\U0001F600";
  // Emptiness is judged on the trimmed main text, but the count is taken untrimmed: " \n " plus
  // "my manager" is 3 + 10 = 13 and still counts as empty. The limit of 20'000 is inclusive. The
  // second input counts only for tools that use it, so 15'000 + 6'000 is 21'000 on email but
  // 15'000 on socialPost.
  const Case cases[] = {
      {"nothing", WritingAction::email, "", "", kEmptyFormMessage, 0},
      {"only the second input", WritingAction::email, " \n ", "my manager", kEmptyFormMessage, 13},
      {"15000 + 6000 on email", WritingAction::email, repeated("x", 15'000), repeated("y", 6'000), kTextTooLongMessage,
       21'000},
      {"the same on socialPost ignores about", WritingAction::socialPost, repeated("x", 15'000), repeated("y", 6'000),
       std::nullopt, 15'000},
      {"exactly 20000 over both inputs", WritingAction::proposal, repeated("x", 14'000), repeated("y", 6'000),
       std::nullopt, 20'000},
      {"20001 over both inputs", WritingAction::smartReply, repeated("x", 14'001), repeated("y", 6'000),
       kTextTooLongMessage, 20'001},
      {"emoji count two units", WritingAction::ask, repeated(emoji, 10'000) + "x", "", kTextTooLongMessage, 20'001},
      {"untrimmed spaces count", WritingAction::summarize, " " + repeated("x", 20'000), "", kTextTooLongMessage,
       20'001},
  };
  for (const Case& c : cases) {
    fill(c.tool, c.text, c.about);
    EXPECT_EQ(create->form().chars(), c.chars) << c.what;
    EXPECT_EQ(create->blockedReason(), c.reason) << c.what;
  }
}

// The account is signed in, so the blocked form is the only thing that can stop the request. The
// run ends quietly: the status stays idle and does not become an error.
TEST_F(CreateControllerTest, GenerateDoesNothingForABlockedForm) {
  h.signIn();
  fill(WritingAction::email, "", "my manager");
  finish(create->generate());
  EXPECT_TRUE(h.api.writes.empty());
  EXPECT_EQ(create->form().status, WritingStatus::idle);
}

TEST_F(CreateControllerTest, SendsEachToolsInputsAndOptions) {
  h.signIn();
  // The expected fields describe the request. nullopt there means the option is left out, even
  // when the form holds a value for it.
  struct Case {
    WritingAction tool;
    std::string text;
    std::string about;
    std::optional<Tone> formTone;
    std::string expectedText;
    std::optional<std::string> expectedAbout;
    std::optional<Tone> expectedTone;
    std::optional<SummaryFormat> expectedFormat;
    std::optional<PostPlatform> expectedPlatform;
    std::optional<std::string> expectedLanguage;
  };
  // Email shows the trimming of both inputs. Summarize and ask have a tone on the form that must
  // not be sent, and summarize and socialPost have a second input that must be dropped. A blank
  // second input, as on smartReply, is left out too instead of being sent as an empty string.
  const Case cases[] = {
      {WritingAction::email, "  Monday off \n", "  my manager ", Tone::friendly, "Monday off", "my manager",
       Tone::friendly, std::nullopt, std::nullopt, "English"},
      {WritingAction::summarize, "A long text.", "ignored", Tone::casual, "A long text.", std::nullopt, std::nullopt,
       SummaryFormat::paragraph, std::nullopt, std::nullopt},
      {WritingAction::smartReply, "Can you come?", "", std::nullopt, "Can you come?", std::nullopt, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt},
      {WritingAction::proposal, "Need a shop", "Laravel", std::nullopt, "Need a shop", "Laravel", std::nullopt,
       std::nullopt, PostPlatform::upwork, "English"},
      {WritingAction::socialPost, "Open on Friday", "ignored", Tone::confident, "Open on Friday", std::nullopt,
       Tone::confident, std::nullopt, PostPlatform::facebook, "English"},
      {WritingAction::ask, "Three names", "", Tone::concise, "Three names", std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(memberName(c.tool));
    fill(c.tool, c.text, c.about);
    // Set on every round, also when it is nullopt, so the form's tone comes from the row and not
    // from a default.
    create->update(ToneChoice{c.formTone});
    generateWith(resultOf("ok"));
    const WriteCall& call = lastWrite();
    EXPECT_EQ(call.action, c.tool);
    EXPECT_EQ(call.text, c.expectedText);
    EXPECT_EQ(call.token, h.kToken);
    EXPECT_EQ(call.tone, c.expectedTone);
    EXPECT_EQ(call.language, c.expectedLanguage);
    ASSERT_TRUE(call.options);
    EXPECT_EQ(call.options->about, c.expectedAbout);
    EXPECT_EQ(call.options->length, TextLength::medium) << "the length is always sent";
    EXPECT_EQ(call.options->format, c.expectedFormat);
    EXPECT_EQ(call.options->platform, c.expectedPlatform);
    // A draft and a change belong to revise(); a plain generation must carry neither.
    EXPECT_FALSE(call.options->draft);
    EXPECT_FALSE(call.options->change);
  }
}

TEST_F(CreateControllerTest, UpdateChangesTheSelectedFormsOptions) {
  h.signIn();
  fill(WritingAction::socialPost, "Open on Friday");
  create->update(TextLength::long_);
  create->update(PostPlatform::x);
  create->update(LanguageChoice{"German"});
  create->update(ToneChoice{Tone::casual});
  // A reference to the live form, not a copy, so the checks after the later updates see the new
  // values.
  const CreateForm& form = create->form();
  EXPECT_EQ(form.length, TextLength::long_);
  EXPECT_EQ(form.platform, PostPlatform::x);
  EXPECT_EQ(form.language, "German");
  EXPECT_EQ(form.tone, Tone::casual);
  EXPECT_EQ(create->formOf(WritingAction::proposal).platform, PostPlatform::upwork) << "other forms stay";

  // Three updates follow but only two notifications are expected: the platform that does not fit
  // is refused silently, while the blank language and the removed tone each change the form.
  int before = notifications;
  create->update(PostPlatform::fiverr);
  EXPECT_EQ(form.platform, PostPlatform::x) << "a proposal platform does not fit a post";
  create->update(LanguageChoice{"  "});
  EXPECT_EQ(form.language, std::nullopt) << "a blank language means the language of the input";
  create->update(ToneChoice{std::nullopt});
  EXPECT_EQ(form.tone, std::nullopt);
  EXPECT_EQ(notifications, before + 2);

  generateWith(resultOf("Post."));
  EXPECT_EQ(lastWrite().options->length, TextLength::long_) << "sent even where the page hides it";
  // Checks the serialized body as well, because the service receives the platform by this name and
  // not as the enum value.
  EXPECT_EQ(lastWrite().body()["platform"], "x");
}

TEST_F(CreateControllerTest, SendsTheChosenSummaryFormat) {
  h.signIn();
  fill(WritingAction::summarize, "Notes");
  // The form starts with paragraph, so points in the request can only come from this update.
  create->update(SummaryFormat::points);
  generateWith(resultOf("- point"));
  EXPECT_EQ(lastWrite().options->format, SummaryFormat::points);
}

TEST_F(CreateControllerTest, GenerateShowsTheTrimmedResultAndRecordsIt) {
  h.signIn();
  fill(WritingAction::smartReply, " Can you come on Friday? ", " yes, after six ");
  create->update(ToneChoice{Tone::friendly});
  // Holding the answer before generate() keeps the request pending, which is the only way to
  // observe the loading status and running().
  auto held = h.api.writeScript.hold();
  Task<void> running = started(create->generate());
  EXPECT_EQ(create->form().status, WritingStatus::loading);
  EXPECT_EQ(create->running(), WritingAction::smartReply);
  held.answer(resultOf("\n Sure, see you after six! \n"));
  finish(std::move(running));

  const CreateForm& form = create->form();
  EXPECT_EQ(form.status, WritingStatus::success);
  EXPECT_EQ(form.result, "Sure, see you after six!");
  // The counter starts at 0 and goes up with each new result, so the first one makes it 1.
  EXPECT_EQ(form.generation, 1u);
  EXPECT_FALSE(create->isRunning());

  std::vector<HistoryEntry> entries = h.history.entries();
  ASSERT_EQ(entries.size(), 1u);
  const HistoryEntry& entry = entries.front();
  EXPECT_EQ(entry.action(), WritingAction::smartReply);
  // Each input is trimmed first and then the two are joined with a blank line, so the outer spaces
  // of both are gone.
  EXPECT_EQ(entry.original(), "Can you come on Friday?\n\nyes, after six");
  EXPECT_EQ(entry.result(), "Sure, see you after six!");
  // The form's tone was set to friendly, but smartReply does not send a tone, so the entry must
  // not claim one.
  EXPECT_FALSE(entry.tone());
  EXPECT_EQ(entry.appName(), "");
  EXPECT_EQ(entry.source(), HistorySource::write);
  EXPECT_EQ(entry.outcome(), HistoryOutcome::suggested);
  // The form remembers the id of its entry; markCopied() depends on it to find the entry later.
  EXPECT_EQ(form.historyId, entry.id());
}

// Ask does not use the second input, so neither "ignored" nor the blank line that would join it
// may appear in the entry.
TEST_F(CreateControllerTest, RecordsOnlyTheMainTextWithoutASecondInput) {
  h.signIn();
  fill(WritingAction::ask, "  a birthday wish  ", "ignored");
  generateWith(resultOf("Happy birthday!"));
  ASSERT_EQ(h.history.entries().size(), 1u);
  EXPECT_EQ(h.history.entries().front().original(), "a birthday wish");
}

TEST_F(CreateControllerTest, AnAbsentResultBecomesAnEmptyText) {
  h.signIn();
  fill(WritingAction::ask, "x");
  // Only replies is set and result is left absent. The form then holds an empty string, which is
  // different from having no result at all, and the run still counts as a success.
  generateWith(WriteResult{.replies = {"a"}});
  EXPECT_EQ(create->form().status, WritingStatus::success);
  EXPECT_EQ(create->form().result, "");
}

// The form has text and the account is signed in, so the missing result is the only reason why
// nothing is sent.
TEST_F(CreateControllerTest, ReviseDoesNothingWithoutAResult) {
  h.signIn();
  fill(WritingAction::email, "Monday off");
  finish(create->revise(DraftChange::shorter));
  EXPECT_TRUE(h.api.writes.empty());
  EXPECT_EQ(create->form().status, WritingStatus::idle);
  EXPECT_FALSE(create->isRunning());
}

TEST_F(CreateControllerTest, ReviseSendsTheWholeEarlierResultAndTheChange) {
  h.signIn();
  fill(WritingAction::email, "Monday off", "my manager");
  // Has several lines and a blank one, to show that the draft is passed on unchanged and not
  // trimmed to its first paragraph.
  const std::string draft = "Subject: Monday off\n\nHi,\nI need Monday off.";
  generateWith(resultOf(draft));
  h.api.writeScript.answer(resultOf("Subject: Monday\n\nMonday off, please."));
  finish(create->revise(DraftChange::shorter));

  const WriteCall& call = lastWrite();
  // The original input goes along with the draft; a revision does not replace it by the earlier
  // result.
  EXPECT_EQ(call.text, "Monday off");
  ASSERT_TRUE(call.options);
  EXPECT_EQ(call.options->draft, draft);
  EXPECT_EQ(call.options->change, DraftChange::shorter);
  EXPECT_EQ(call.body()["draft"], draft);
  EXPECT_EQ(call.body()["change"], "shorter");
  EXPECT_EQ(create->form().result, "Subject: Monday\n\nMonday off, please.");
  // A revision counts as a new result: generate() made the counter 1 and revise() makes it 2.
  EXPECT_EQ(create->form().generation, 2u);
  EXPECT_EQ(h.history.entries().size(), 2u) << "each revision is a new entry";
}

TEST_F(CreateControllerTest, AToneRevisionChangesTheFormsToneExceptWhereNoToneIsSent) {
  h.signIn();
  // toneAfter is the tone left on the form after the revision. Summarize and ask never send a tone
  // of their own, so the chosen one applies to that single request and is not stored.
  struct Case {
    WritingAction tool;
    std::optional<Tone> toneAfter;
  };
  for (const Case& c : {Case{WritingAction::email, Tone::empathetic}, Case{WritingAction::summarize, std::nullopt},
                        Case{WritingAction::ask, std::nullopt}}) {
    SCOPED_TRACE(memberName(c.tool));
    fill(c.tool, "Some text");
    generateWith(resultOf("First."));
    h.api.writeScript.answer(resultOf("Second."));
    finish(create->revise(DraftChange::tone, Tone::empathetic));
    EXPECT_EQ(lastWrite().tone, Tone::empathetic) << "the chosen tone is always sent";
    EXPECT_EQ(lastWrite().options->change, DraftChange::tone);
    EXPECT_EQ(create->form().tone, c.toneAfter);

    // A later generation goes on with the form's own tone.
    generateWith(resultOf("Third."));
    // For email the stored empathetic tone is sent again. For the other two the request is back to
    // no tone, which shows that the revision left nothing behind.
    EXPECT_EQ(lastWrite().tone, c.toneAfter);
  }
}

// There is one running request for the whole controller, not one per form. This walks through a
// refused second run, a cancel made from another form, and a new run afterwards.
TEST_F(CreateControllerTest, OneRequestRunsAcrossAllForms) {
  h.signIn();
  fill(WritingAction::email, "Monday off");
  auto held = h.api.writeScript.hold();
  Task<void> emailRun = started(create->generate());
  ASSERT_TRUE(held.waiting());

  fill(WritingAction::ask, "a birthday wish");
  EXPECT_EQ(create->formOf(WritingAction::email).status, WritingStatus::loading) << "switching does not stop it";
  EXPECT_EQ(create->form().status, WritingStatus::idle);
  // Returns at once although the selected form is ready to send. finish() would fail here if this
  // call waited for the email request.
  finish(create->generate());
  EXPECT_EQ(h.api.writes.size(), 1u) << "no second request while one runs";

  // Acts on whatever runs, even though ask is selected and the request belongs to email.
  create->cancel();
  EXPECT_TRUE(held.cancelled());
  EXPECT_EQ(create->formOf(WritingAction::email).status, WritingStatus::idle);
  EXPECT_FALSE(create->formOf(WritingAction::email).error);
  EXPECT_FALSE(create->isRunning());
  // The cancelled coroutine still has to be run to its end. It must end without an exception and
  // must not change the settled status.
  finish(std::move(emailRun));
  EXPECT_EQ(create->formOf(WritingAction::email).status, WritingStatus::idle);

  h.api.writeScript.answer(resultOf("Happy birthday!"));
  finish(create->generate());
  EXPECT_EQ(create->form().result, "Happy birthday!");
}

// Settling depends on what the form holds: with an earlier result the status returns to success,
// without one it returns to idle.
TEST_F(CreateControllerTest, CancelKeepsTheOlderResult) {
  h.signIn();
  fill(WritingAction::email, "Monday off");
  generateWith(resultOf("Older."));
  h.api.writeScript.hold();
  Task<void> again = started(create->generate());
  create->cancel();
  EXPECT_EQ(create->form().status, WritingStatus::success);
  EXPECT_EQ(create->form().result, "Older.");
  finish(std::move(again));
  EXPECT_EQ(create->form().result, "Older.");
  EXPECT_FALSE(create->form().error);
}

TEST_F(CreateControllerTest, ALateAnswerOfACancelledRunIsIgnoredAndLeavesTheNewRunAlone) {
  h.signIn();
  fill(WritingAction::email, "Monday off");
  // This call ignores cancellation and stays pending, so its answer can still arrive after the run
  // was given up. The holds are used in order, the first by the first request and the second by
  // the next one.
  auto first = h.api.writeScript.hold({.honoursCancel = false});
  auto second = h.api.writeScript.hold();
  Task<void> firstRun = started(create->generate());
  create->cancel();
  Task<void> secondRun = started(create->generate());
  ASSERT_TRUE(second.waiting());

  // Answered while the second request is still pending. The old coroutine must notice that it is
  // no longer the current run before it touches the form, the running state or the history.
  first.answer(resultOf("Stale."));
  finish(std::move(firstRun));
  EXPECT_EQ(create->form().status, WritingStatus::loading);
  EXPECT_EQ(create->running(), WritingAction::email) << "the old run must not clear the new run's token";
  EXPECT_FALSE(create->form().result);
  EXPECT_TRUE(h.history.entries().empty());

  second.answer(resultOf("Fresh."));
  finish(std::move(secondRun));
  EXPECT_EQ(create->form().result, "Fresh.");
}

// Both kinds end up on the form with their message, but only signedOut changes the account; a
// fairUse refusal leaves the user signed in.
TEST_F(CreateControllerTest, KeepsServiceErrorsOnTheFormAndHandsThemToTheAccount) {
  struct Case {
    SorvaneErrorKind kind;
    std::string message;
    AccountStatus accountAfter;
  };
  const Case cases[] = {
      {SorvaneErrorKind::fairUse, "You have used a lot today.", AccountStatus::signedIn},
      {SorvaneErrorKind::signedOut, "Your session has ended.", AccountStatus::signedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Needed in each round, since an error of the signedOut kind ends the session.
    h.signIn();
    fill(WritingAction::proposal, "Need a shop");
    h.api.writeScript.fail(SorvaneException(c.kind, c.message));
    finish(create->generate());
    const CreateForm& form = create->form();
    EXPECT_EQ(form.status, WritingStatus::error);
    ASSERT_TRUE(form.error);
    EXPECT_EQ(form.error->kind(), c.kind);
    EXPECT_EQ(form.error->message(), c.message);
    EXPECT_EQ(h.account.status(), c.accountAfter);

    // The form has no earlier result, so dismissing the error takes it to idle. With a result it
    // would go back to success.
    create->dismissError();
    EXPECT_FALSE(form.error);
    EXPECT_EQ(form.status, WritingStatus::idle);
  }
}

// Here the service call itself reports a cancellation and nobody called cancel(). It is treated
// the same way: no error is shown and the older result keeps the form in success.
TEST_F(CreateControllerTest, ACancelledKindSettlesTheForm) {
  h.signIn();
  fill(WritingAction::email, "Monday off");
  generateWith(resultOf("Older."));
  h.api.writeScript.fail(SorvaneException(SorvaneErrorKind::cancelled, "Request cancelled."));
  finish(create->generate());
  EXPECT_EQ(create->form().status, WritingStatus::success);
  EXPECT_FALSE(create->form().error);
}

// The form is valid, so it passes the blocking check. The run then fails for want of a session
// before a request goes out, and the error lands on the form like one from the service.
TEST_F(CreateControllerTest, FailsWithTheSignInMessageWhenSignedOut) {
  h.signOutStored();
  fill(WritingAction::email, "Monday off");
  finish(create->generate());
  EXPECT_TRUE(h.api.writes.empty());
  const CreateForm& form = create->form();
  EXPECT_EQ(form.status, WritingStatus::error);
  ASSERT_TRUE(form.error);
  EXPECT_EQ(form.error->kind(), SorvaneErrorKind::signedOut);
  EXPECT_EQ(form.error->message(), "Sign in to Sorvane to use the writing tools.");
  EXPECT_FALSE(create->isRunning());
}

TEST_F(CreateControllerTest, ClearEmptiesTheFormButKeepsItsOptions) {
  h.signIn();
  fill(WritingAction::proposal, "Need a shop", "Laravel");
  create->update(PostPlatform::job);
  create->update(TextLength::short_);
  generateWith(resultOf("Dear client"));
  // A second run is left pending so that clear() meets both an older result and a running request
  // of the same form.
  auto held = h.api.writeScript.hold();
  Task<void> again = started(create->generate());

  create->clear();
  EXPECT_TRUE(held.cancelled());
  EXPECT_FALSE(create->isRunning());
  const CreateForm& form = create->form();
  EXPECT_EQ(form.text, "");
  EXPECT_EQ(form.about, "");
  EXPECT_FALSE(form.result);
  EXPECT_FALSE(form.historyId);
  EXPECT_EQ(form.status, WritingStatus::idle);
  EXPECT_FALSE(form.error);
  EXPECT_EQ(form.platform, PostPlatform::job);
  EXPECT_EQ(form.length, TextLength::short_);
  // The cancelled run ends after the clear, and must not bring back a status or a result.
  finish(std::move(again));
  EXPECT_EQ(form.status, WritingStatus::idle);
}

// clear() works on the selected form only. The running request belongs to email, so it goes on and
// its answer still reaches that form.
TEST_F(CreateControllerTest, ClearOfAnotherFormLeavesTheRunningRequest) {
  h.signIn();
  fill(WritingAction::email, "Monday off");
  auto held = h.api.writeScript.hold();
  Task<void> running = started(create->generate());
  fill(WritingAction::ask, "a wish");
  create->clear();
  EXPECT_TRUE(held.waiting());
  EXPECT_EQ(create->running(), WritingAction::email);
  held.answer(resultOf("Hi."));
  finish(std::move(running));
  EXPECT_EQ(create->formOf(WritingAction::email).result, "Hi.");
}

TEST_F(CreateControllerTest, RestoreShowsACreateEntryWithItsJoinedText) {
  h.signIn();
  fill(WritingAction::email, "Monday off");
  auto held = h.api.writeScript.hold();
  Task<void> running = started(create->generate());

  // The original text is already joined from two inputs. It goes back into the main input as a
  // whole, and the second input is left empty.
  HistoryEntry entry({
      .id = "1700000000000000-9",
      .action = WritingAction::smartReply,
      .original = "Can you come?\n\nyes, after six",
      .result = "Sure, after six!",
  });
  create->restore(entry);
  // Unlike clear(), restoring stops the running request even when it belongs to another form.
  EXPECT_TRUE(held.cancelled());
  EXPECT_FALSE(create->isRunning());
  EXPECT_EQ(create->formOf(WritingAction::email).status, WritingStatus::idle);
  EXPECT_EQ(create->selected(), WritingAction::smartReply);
  const CreateForm& form = create->form();
  EXPECT_EQ(form.text, "Can you come?\n\nyes, after six");
  EXPECT_EQ(form.about, "");
  EXPECT_EQ(form.result, "Sure, after six!");
  EXPECT_EQ(form.historyId, "1700000000000000-9");
  // Restoring raises the counter from 0 to 1, just as a generated result does, so the restored
  // text counts as a new result.
  EXPECT_EQ(form.generation, 1u);
  EXPECT_EQ(form.status, WritingStatus::success);
  EXPECT_FALSE(form.error);
  finish(std::move(running));
}

// Rewrite has no form here, so the entry is dropped before anything changes, and listeners hear
// nothing.
TEST_F(CreateControllerTest, RestoreIgnoresEditEntries) {
  create->restore(HistoryEntry({.id = "1", .action = WritingAction::rewrite, .original = "a", .result = "b"}));
  EXPECT_EQ(create->selected(), WritingAction::email);
  EXPECT_EQ(create->form().status, WritingStatus::idle);
  EXPECT_EQ(notifications, 0);
}

TEST_F(CreateControllerTest, MarkCopiedUpdatesTheFormsEntryOnly) {
  h.signIn();
  fill(WritingAction::ask, "a wish");
  create->markCopied();  // nothing recorded yet
  generateWith(resultOf("Happy birthday!"));
  create->markCopied();
  // The outcome is updated through the loop, so it is read only after the loop has gone idle.
  h.loop.runUntilIdle();
  ASSERT_EQ(h.history.entries().size(), 1u);
  EXPECT_EQ(h.history.entries().front().outcome(), HistoryOutcome::copied);
}

// The gate keeps the history from loading, so the add made by generate() stays open after the
// result is shown. Its id arrives when the form already shows a restored result and must not
// replace that one's id.
TEST_F(CreateControllerTest, ALateHistoryIdDoesNotAttachToARestoredResult) {
  GatedHistoryStore& store = h.gateHistoryLoad();
  h.signIn();
  fill(WritingAction::ask, "a wish");
  generateWith(resultOf("Happy birthday!"));
  ASSERT_FALSE(create->form().historyId) << "the add still waits for the history";

  create->restore(HistoryEntry({.id = "restored", .action = WritingAction::ask, .original = "x", .result = "y"}));
  store.open();
  h.loop.runUntilIdle();
  // One entry and not two: it comes from the generation, as restoring does not record anything.
  EXPECT_EQ(h.history.entries().size(), 1u) << "the entry itself is recorded";
  EXPECT_EQ(create->form().historyId, "restored");
}

// After a clear the late id has no result to belong to. If it were attached, markCopied() would
// mark an entry that the form no longer shows.
TEST_F(CreateControllerTest, ALateHistoryIdDoesNotAttachAfterAClear) {
  GatedHistoryStore& store = h.gateHistoryLoad();
  h.signIn();
  fill(WritingAction::ask, "a wish");
  generateWith(resultOf("Happy birthday!"));
  create->clear();
  store.open();
  h.loop.runUntilIdle();
  EXPECT_EQ(h.history.entries().size(), 1u);
  EXPECT_FALSE(create->form().historyId);
  create->markCopied();
  h.loop.runUntilIdle();
  EXPECT_EQ(h.history.entries().front().outcome(), HistoryOutcome::suggested) << "a cleared form has nothing to mark";
}

TEST_F(CreateControllerTest, ALateHistoryIdDoesNotAttachToANewerGeneration) {
  GatedHistoryStore& store = h.gateHistoryLoad();
  h.signIn();
  fill(WritingAction::ask, "a wish");
  generateWith(resultOf("One."));
  // The newer result gets no entry, so a late id can only be the older one's.
  h.settings.setHistoryEnabled(false);
  // The form now shows its second result while the add for "One." is still waiting. Taking that id
  // would link "Two." to the wrong entry.
  generateWith(resultOf("Two."));
  store.open();
  h.loop.runUntilIdle();
  ASSERT_EQ(h.history.entries().size(), 1u);
  EXPECT_EQ(h.history.entries().front().result(), "One.");
  EXPECT_EQ(create->form().result, "Two.");
  EXPECT_FALSE(create->form().historyId);
}

// A late id belongs to the form that ran, not to the one selected when it arrives. Switching tools
// is no reason to drop it.
TEST_F(CreateControllerTest, ALateHistoryIdOfAnotherFormStillAttachesToItsOwn) {
  GatedHistoryStore& store = h.gateHistoryLoad();
  h.signIn();
  fill(WritingAction::ask, "a wish");
  generateWith(resultOf("Happy birthday!"));
  fill(WritingAction::socialPost, "Open on Friday");
  store.open();
  h.loop.runUntilIdle();
  ASSERT_EQ(h.history.entries().size(), 1u);
  EXPECT_EQ(create->formOf(WritingAction::ask).historyId, h.history.entries().front().id());
  EXPECT_FALSE(create->form().historyId);
}

TEST_F(CreateControllerTest, AnUnexpectedFailureReachesTheCallerAndSettlesTheForm) {
  h.signIn();
  fill(WritingAction::ask, "a wish");
  h.api.writeScript.fail(std::make_exception_ptr(std::runtime_error("bug")));
  // Run by hand, because finish() would let the exception out before EXPECT_THROW could catch it.
  // An error that is not a SorvaneException goes to the caller and is not kept on the form, yet
  // the running state is still released.
  Task<void> running = create->generate();
  h.loop.runUntilIdle();
  ASSERT_TRUE(running.done());
  EXPECT_THROW(running.await_resume(), std::runtime_error);
  EXPECT_EQ(create->form().status, WritingStatus::idle);
  EXPECT_FALSE(create->isRunning());
}

// The forms stay readable after dispose(), but their inputs are emptied. Neither the end of the
// cancelled run nor a later select() may reach the listener.
TEST_F(CreateControllerTest, DisposeDuringARequestCancelsItReleasesInputsAndNeverNotifies) {
  h.signIn();
  fill(WritingAction::email, "Monday off", "my manager");
  auto held = h.api.writeScript.hold();
  Task<void> running = started(create->generate());
  int before = notifications;
  create->dispose();
  EXPECT_TRUE(held.cancelled());
  EXPECT_FALSE(create->isRunning());
  for (const CreateForm& form : create->forms()) {
    EXPECT_EQ(form.text, "");
    EXPECT_EQ(form.about, "");
  }
  finish(std::move(running));
  create->select(WritingAction::ask);
  EXPECT_EQ(notifications, before);
}

TEST_F(CreateControllerTest, ARequestThatOutlivesTheControllerEndsWithoutTouchingIt) {
  h.signIn();
  fill(WritingAction::ask, "a wish");
  // The request ignores cancellation, so the coroutine resumes only after the controller has been
  // destroyed. It must find that out before using any member; a plain access to the controller
  // would read freed memory.
  auto held = h.api.writeScript.hold({.honoursCancel = false});
  Task<void> running = started(create->generate());
  create.reset();
  held.answer(resultOf("Too late."));
  finish(std::move(running));
  EXPECT_TRUE(h.history.entries().empty());
}

// Against the real service: the create options, a revision of the draft and
// the history entry, through the production client and the stand-in service.
TEST(CreateControllerService, GeneratesAnEmailRevisesItAndRecordsBoth) {
  testing_support::ServiceHarness s;
  s.signIn();
  CreateController create(s.api, s.account, s.history);

  create.select(WritingAction::email);
  create.setText("  I need Monday off for a family event  ");
  create.setAbout("my manager");
  create.update(ToneChoice{Tone::friendly});
  s.run(create.generate());
  // Stays bound to the email form for the whole test, so every later check reads its current
  // state.
  const CreateForm& form = create.form();
  ASSERT_EQ(form.status, WritingStatus::success) << (form.error ? form.error->message() : "");
  ASSERT_TRUE(form.result);
  EXPECT_TRUE(form.result->starts_with("Subject:")) << *form.result;
  const std::string draft = *form.result;
  // The result is shown before the entry has been stored, so the id has to be waited for.
  s.waitFor([&] { return form.historyId.has_value(); });
  ASSERT_EQ(s.history.entries().size(), 1u);
  EXPECT_EQ(s.history.entries().front().original(), "I need Monday off for a family event\n\nmy manager");

  s.run(create.revise(DraftChange::shorter));
  ASSERT_EQ(form.status, WritingStatus::success) << (form.error ? form.error->message() : "");
  EXPECT_TRUE(form.result->starts_with("Subject:")) << "the service revised the draft it was sent: " << *form.result;
  EXPECT_EQ(form.generation, 2u);
  // The newest entry comes first. Waiting for the count alone would not be enough, because the
  // form may still hold the id of the first entry.
  s.waitFor([&] { return s.history.entries().size() == 2u && form.historyId == s.history.entries().front().id(); });
  create.markCopied();
  s.waitFor([&] { return s.history.entries().front().outcome() == HistoryOutcome::copied; });

  // Replaces the next reply to this route. The 429 status with the fair_use code must come out as
  // the fairUse kind and leave the account signed in.
  s.answerNext("POST", "api/v1/write", 429, R"({"error":{"code":"fair_use","message":"Slow down a little."}})");
  s.run(create.generate());
  EXPECT_EQ(form.status, WritingStatus::error);
  ASSERT_TRUE(form.error);
  EXPECT_EQ(form.error->kind(), SorvaneErrorKind::fairUse);
  EXPECT_EQ(s.account.status(), AccountStatus::signedIn);
  create.dismissError();
  EXPECT_EQ(form.status, WritingStatus::success) << "the earlier result is still there";
  create.dispose();
}

}  // namespace
}  // namespace sorvane
