/*
 * Drives WritingController through its whole life: loading text, running a tool, cancelling,
 * restoring and disposing. The fixture connects it to a harness with a scripted API, account,
 * settings and history, and an event loop that advances only when a test runs it. A test queues an
 * answer, a failure or a held request first, then starts a run and checks status, result, history
 * and notifications. Held requests let a test act between the sending and the answer, which is how
 * late answers and cancellation are covered. The last test repeats the main path through the
 * production client.
 */
#include "app/state/writing_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/history_store.h"
#include "app/services/unicode_text.h"
#include "app/state/account_controller.h"
#include "app/state/app_settings.h"
#include "app/state/history_controller.h"
#include "app/tests/controller_test_harness.h"
#include "app/tests/fake_sorvane_api.h"
#include "base/testing/test_loop.h"

namespace sorvane {

// GoogleTest finds PrintTo by argument-dependent lookup in the namespace of the enum. These
// overloads therefore stand in sorvane itself, as that lookup would pass over the unnamed
// namespace below.
void PrintTo(WritingStatus status, std::ostream* os) { *os << memberName(status); }
void PrintTo(HistoryOutcome outcome, std::ostream* os) { *os << memberName(outcome); }
void PrintTo(AccountStatus status, std::ostream* os) { *os << static_cast<int>(status); }

namespace {

using testing_support::ControllerHarness;
using testing_support::GatedHistoryStore;
using testing_support::repliesOf;
using testing_support::resultOf;
using testing_support::WriteCall;

// Counts pieces, not bytes: a four-byte emoji repeated 10,000 times gives a string of 40,000
// bytes.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

const SourceApp kMail("Mail", "mail.exe", 4242);

// Builds a fresh harness and controller for each test, so scripts, counts and history entries do
// not carry over.
class WritingControllerTest : public testing::Test {
 protected:
  // With false the controller gets a null history and the setting is left alone. History is
  // switched on before the listener exists, so that change is not counted in notifications.
  explicit WritingControllerTest(bool withHistory = true) {
    if (withHistory) h.settings.setHistoryEnabled(true);
    writing = std::make_unique<WritingController>(h.api, h.account, h.settings, withHistory ? &h.history : nullptr);
    // Keeps the status seen at each notification as well as the count, because a passing state
    // such as loading may be gone by the time the test looks.
    subscription = writing->addListener([this] {
      ++notifications;
      seen.push_back(writing->status());
    });
  }

  void signIn() { h.signIn(); }

  // Starts `tool` and lets it run until the service has it or it is done.
  Task<void> start(WritingAction tool, std::optional<std::string> about = std::nullopt) {
    Task<void> running = writing->run(tool, std::move(about));
    // Runs whatever is ready without waiting for a held answer. Afterwards the task is either done
    // or parked on a request the test still controls.
    h.loop.runUntilIdle();
    return running;
  }

  // Runs `tool` to its end against the next scripted answer.
  void runToEnd(WritingAction tool, std::optional<std::string> about = std::nullopt) {
    Task<void> running = start(tool, std::move(about));
    // A run still waiting here usually means a test queued a hold instead of an answer. The
    // assertion leaves only this helper, so the calling test goes on.
    ASSERT_TRUE(running.done());
    // Rethrows an exception that escaped the run, which would otherwise stay unseen inside the
    // finished task.
    running.await_resume();
  }

  const WriteCall& lastWrite() const {
    // Calling back() on an empty vector is undefined, so a missing request becomes an exception,
    // which GoogleTest reports as a failed test.
    if (h.api.writes.empty()) throw std::logic_error("no write was sent");
    return h.api.writes.back();
  }

  // Members are destroyed in reverse order, so the harness, declared first, outlives both the
  // subscription and the controller that was built on its parts.
  ControllerHarness h;
  std::unique_ptr<WritingController> writing;
  Subscription subscription;
  int notifications = 0;
  std::vector<WritingStatus> seen;
};

// TEST_F constructs its fixture without arguments, so a subclass is needed to pass false to the
// base constructor.
class WritingControllerWithoutHistoryTest : public WritingControllerTest {
 protected:
  WritingControllerWithoutHistoryTest() : WritingControllerTest(false) {}
};

TEST_F(WritingControllerTest, StartsIdleWithProfessionalToneAndNothingShown) {
  EXPECT_EQ(writing->status(), WritingStatus::idle);
  EXPECT_EQ(writing->tone(), Tone::professional);
  EXPECT_FALSE(writing->action());
  EXPECT_FALSE(writing->hasResult());
  EXPECT_FALSE(writing->resultIsStale());
  EXPECT_FALSE(writing->isRunning());
  EXPECT_EQ(writing->blockedReason(), kEmptyInputMessage);
}

TEST_F(WritingControllerTest, BlocksEmptyAndOverlongInputCountingUtf16Units) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string_view> reason;
  };
  // One emoji is four UTF-8 bytes but two UTF-16 units, so neither a byte count nor a character
  // count would give the expected results below.
  const std::string emoji = "\U0001F600";  // two UTF-16 units
  // The blank check comes before the length check: 20,001 spaces report empty input, not overlong
  // text. Otherwise surrounding spaces count, so 1 + 19,999 + 1 gives 20,001 and is refused. The
  // no-break and ideographic spaces count as white space too.
  const Case cases[] = {
      {"empty", "", kEmptyInputMessage},
      {"only white space", " \t\r\n\u00A0\u3000", kEmptyInputMessage},
      {"white space past the limit is still empty", repeated(" ", 20'001), kEmptyInputMessage},
      {"one character", "x", std::nullopt},
      {"exactly 20000", repeated("x", 20'000), std::nullopt},
      {"20001", repeated("x", 20'001), kTextTooLongMessage},
      {"20000 with surrounding spaces counted", " " + repeated("x", 19'999) + " ", kTextTooLongMessage},
      {"10000 emoji are 20000 units", repeated(emoji, 10'000), std::nullopt},
      {"19999 letters and an emoji are 20001 units", repeated("x", 19'999) + emoji, kTextTooLongMessage},
      {"20000 accented letters are 20000 units though 40000 bytes", repeated("é", 20'000), std::nullopt},
  };
  for (const Case& c : cases) {
    writing->load(c.text);
    EXPECT_EQ(writing->blockedReason(), c.reason) << c.what;
  }
}

TEST_F(WritingControllerTest, SendsTheLimitAndRefusesToSendPastIt) {
  signIn();
  writing->load(repeated("x", 20'001));
  // No answer is scripted because the run must end before it reaches the service. It finishes
  // quietly: status stays idle and no error is set, which leaves blockedReason to explain the
  // refusal.
  runToEnd(WritingAction::rewrite);
  EXPECT_TRUE(h.api.writes.empty());
  EXPECT_EQ(writing->status(), WritingStatus::idle);
  EXPECT_EQ(notifications, 1) << "only the load notifies";

  writing->load(repeated("x", 20'000));
  // The answer has to be queued before the run starts, since runToEnd expects the run to finish
  // within a single pass of the loop.
  h.api.writeScript.answer(resultOf("ok"));
  runToEnd(WritingAction::rewrite);
  ASSERT_EQ(h.api.writes.size(), 1u);
  EXPECT_EQ(lastWrite().text.size(), 20'000u);
  EXPECT_EQ(writing->status(), WritingStatus::success);
}

TEST_F(WritingControllerTest, SendsToneLanguageAndAboutOnlyToTheToolsThatUseThem) {
  signIn();
  h.settings.setTranslateLanguage("Nepali");
  // Tone and language stay set for the whole loop, so a case that expects none proves the
  // controller held the value back and not that it was missing.
  writing->setTone(Tone::friendly);
  struct Case {
    WritingAction tool;
    std::optional<std::string> about;
    std::optional<Tone> tone;
    std::optional<std::string> language;
    std::optional<std::string> aboutSent;
  };
  // Tone goes only with adjustTone here and language only with translate. smartReply gets no tone
  // even though friendly is chosen, and the about text given to reply is dropped because reply is
  // not a create tool.
  const Case cases[] = {
      {WritingAction::rewrite, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {WritingAction::adjustTone, std::nullopt, Tone::friendly, std::nullopt, std::nullopt},
      {WritingAction::translate, std::nullopt, std::nullopt, "Nepali", std::nullopt},
      {WritingAction::reply, "ignored", std::nullopt, std::nullopt, std::nullopt},
      {WritingAction::smartReply, "yes, on Friday", std::nullopt, std::nullopt, "yes, on Friday"},
  };
  const std::string text = "  this are my text \n";
  for (const Case& c : cases) {
    SCOPED_TRACE(memberName(c.tool));
    writing->load(text);
    // The reply tool reads a list of replies where the others read a single result, so the
    // scripted answer has to match the tool.
    h.api.writeScript.answer(c.tool == WritingAction::reply ? repliesOf({"a"}) : resultOf("done"));
    runToEnd(c.tool, c.about);
    const WriteCall& call = lastWrite();
    EXPECT_EQ(call.action, c.tool);
    EXPECT_EQ(call.text, text) << "the input goes out untrimmed";
    EXPECT_EQ(call.token, h.kToken);
    EXPECT_EQ(call.tone, c.tone);
    EXPECT_EQ(call.language, c.language);
    EXPECT_EQ(call.options.has_value(), isCreate(c.tool));
    if (call.options) {
      EXPECT_EQ(call.options->about, c.aboutSent);
    }
    EXPECT_TRUE(call.cancelToken);
  }
}

TEST_F(WritingControllerTest, ShowsTheTrimmedResultAndRecordsItAsSuggested) {
  signIn();
  writing->load("i has a apple", kMail);
  writing->setTone(Tone::casual);
  h.api.writeScript.answer(resultOf("\n  I have an apple.  \n"));
  // load and setTone have already notified, so the list is emptied to make its first element the
  // first status of the run itself.
  seen.clear();
  runToEnd(WritingAction::fixGrammar);

  EXPECT_EQ(seen.front(), WritingStatus::loading);
  EXPECT_EQ(writing->status(), WritingStatus::success);
  EXPECT_EQ(writing->action(), WritingAction::fixGrammar);
  EXPECT_EQ(writing->result(), "I have an apple.");
  EXPECT_TRUE(writing->replies().empty());
  // The source is the input as it was sent. resultIsStale later depends on how the current input
  // compares with it.
  EXPECT_EQ(writing->resultSource(), "i has a apple");
  EXPECT_FALSE(writing->error());
  EXPECT_FALSE(writing->isRunning());
  EXPECT_FALSE(writing->resultIsStale());

  std::vector<HistoryEntry> entries = h.history.entries();
  ASSERT_EQ(entries.size(), 1u);
  const HistoryEntry& entry = entries.front();
  EXPECT_EQ(entry.action(), WritingAction::fixGrammar);
  EXPECT_EQ(entry.original(), "i has a apple");
  EXPECT_EQ(entry.result(), "I have an apple.");
  EXPECT_EQ(entry.appName(), "Mail");
  EXPECT_EQ(entry.source(), HistorySource::write);
  EXPECT_EQ(entry.outcome(), HistoryOutcome::suggested);
  EXPECT_FALSE(entry.tone()) << "only adjustTone keeps a tone";
  EXPECT_EQ(writing->historyId(), entry.id());
}

TEST_F(WritingControllerTest, RecordsTheToneOfAnAdjustToneRunAndNoAppForTypedText) {
  signIn();
  writing->load("Send it now.");
  writing->setTone(Tone::empathetic);
  h.api.writeScript.answer(resultOf("Could you send it when you can?"));
  runToEnd(WritingAction::adjustTone);
  std::vector<HistoryEntry> entries = h.history.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.front().tone(), Tone::empathetic);
  EXPECT_EQ(entries.front().appName(), "");
}

// A missing result still counts as success and is stored as "", not as no value. Replies that come
// with a tool other than reply are dropped.
TEST_F(WritingControllerTest, AnAbsentResultBecomesAnEmptyText) {
  signIn();
  writing->load("hello");
  h.api.writeScript.answer(WriteResult{.replies = {"stray reply"}});
  runToEnd(WritingAction::rewrite);
  EXPECT_EQ(writing->status(), WritingStatus::success);
  EXPECT_EQ(writing->result(), "");
  EXPECT_TRUE(writing->replies().empty());
}

TEST_F(WritingControllerTest, ReplyIdeasHaveNoResultAndNoHistoryEntry) {
  signIn();
  writing->load("Lunch on Friday?");
  h.api.writeScript.answer(resultOf("Earlier suggestion."));
  runToEnd(WritingAction::rewrite);
  ASSERT_EQ(h.history.entries().size(), 1u);
  const std::string earlierId = h.history.entries().front().id();

  h.api.writeScript.answer(repliesOf({"Yes!", "Sorry, I can't.", "Maybe later?"}));
  runToEnd(WritingAction::reply);
  EXPECT_EQ(writing->status(), WritingStatus::success);
  EXPECT_FALSE(writing->result());
  EXPECT_EQ(writing->replies(), (std::vector<std::string>{"Yes!", "Sorry, I can't.", "Maybe later?"}));
  EXPECT_TRUE(writing->hasResult());
  // The id of the rewrite entry has to be cleared here. If it stayed, the markOutcome call below
  // would mark the earlier suggestion as copied although the user copied a reply idea.
  EXPECT_FALSE(writing->historyId());
  EXPECT_EQ(h.history.entries().size(), 1u) << "reply ideas are not recorded";

  writing->markOutcome(HistoryOutcome::copied);
  h.loop.runUntilIdle();
  ASSERT_EQ(h.history.entries().size(), 1u);
  EXPECT_EQ(h.history.entries().front().id(), earlierId);
  EXPECT_EQ(h.history.entries().front().outcome(), HistoryOutcome::suggested)
      << "the earlier entry is not the one shown any more";
}

TEST_F(WritingControllerTest, FailsWithTheSignInMessageWhenSignedOut) {
  // Signed out is a known state here, unlike in the next test, where the account has not finished
  // loading.
  h.signOutStored();
  writing->load("hello");
  runToEnd(WritingAction::rewrite);
  EXPECT_TRUE(h.api.writes.empty());
  EXPECT_EQ(writing->status(), WritingStatus::error);
  ASSERT_TRUE(writing->error());
  EXPECT_EQ(writing->error()->kind(), SorvaneErrorKind::signedOut);
  EXPECT_EQ(writing->error()->message(), "Sign in to Sorvane to use the writing tools.");
  EXPECT_FALSE(writing->isRunning());
  EXPECT_EQ(h.account.status(), AccountStatus::signedOut);
}

// The run fails as signed out because the token has not been read yet, which says nothing about
// whether it is valid. Passing that error to the account like a refusal from the service would
// delete a good token, so it must stay within the controller.
TEST_F(WritingControllerTest, ASignedOutRunBeforeTheAccountLoadedKeepsTheStoredSignIn) {
  h.storeToken();  // stored, but not read yet
  ASSERT_EQ(h.account.status(), AccountStatus::loading);
  writing->load("hello");
  runToEnd(WritingAction::rewrite);
  EXPECT_EQ(writing->status(), WritingStatus::error);
  EXPECT_EQ(writing->error()->kind(), SorvaneErrorKind::signedOut);

  h.loadAccount();
  EXPECT_EQ(h.account.status(), AccountStatus::signedIn) << "the stored token must survive";
  EXPECT_EQ(h.storedToken(), h.kToken);
}

TEST_F(WritingControllerTest, ShowsServiceErrorsAndHandsThemToTheAccount) {
  struct Case {
    SorvaneErrorKind kind;
    std::string message;
    AccountStatus accountAfter;
  };
  // Only signedOut changes the account: it ends the session, keeps the message and removes the
  // stored token. A network failure or an empty answer leaves the user signed in.
  const Case cases[] = {
      {SorvaneErrorKind::network, "Couldn't reach Sorvane.", AccountStatus::signedIn},
      {SorvaneErrorKind::emptyResponse, "No suggestion came back this time. Try again.", AccountStatus::signedIn},
      {SorvaneErrorKind::signedOut, "Your session has ended.", AccountStatus::signedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Signing in again for each case keeps the cases independent, since the signedOut one leaves
    // no token behind.
    signIn();
    writing->load("hello");
    h.api.writeScript.answer(resultOf("Earlier."));
    runToEnd(WritingAction::rewrite);

    h.api.writeScript.fail(SorvaneException(c.kind, c.message));
    runToEnd(WritingAction::shorter);
    EXPECT_EQ(writing->status(), WritingStatus::error);
    ASSERT_TRUE(writing->error());
    EXPECT_EQ(writing->error()->kind(), c.kind);
    EXPECT_EQ(writing->error()->message(), c.message);
    EXPECT_EQ(writing->result(), "Earlier.") << "a failed run keeps the earlier result";
    // After a failure the action names the failed tool while the result still belongs to the
    // earlier one, so the two need not match.
    EXPECT_EQ(writing->action(), WritingAction::shorter);
    EXPECT_EQ(h.account.status(), c.accountAfter);
    if (c.kind == SorvaneErrorKind::signedOut) {
      EXPECT_EQ(h.account.error(), c.message);
      EXPECT_FALSE(h.storedToken());
    }

    writing->dismissError();
    EXPECT_FALSE(writing->error());
    // The status after dismissing follows from what is left to show: success with the earlier
    // result, or idle without one as in the next test.
    EXPECT_EQ(writing->status(), WritingStatus::success);
  }
}

TEST_F(WritingControllerTest, DismissingAnErrorWithoutAResultReturnsToIdle) {
  signIn();
  writing->load("hello");
  h.api.writeScript.fail(SorvaneException(SorvaneErrorKind::server, "Trouble."));
  runToEnd(WritingAction::rewrite);
  ASSERT_EQ(writing->status(), WritingStatus::error);
  writing->dismissError();
  EXPECT_EQ(writing->status(), WritingStatus::idle);
  EXPECT_FALSE(writing->error());
}

// A cancellation reported by the service is handled like one made by the user. The status falls
// back from loading to idle and no message is shown.
TEST_F(WritingControllerTest, ACancelledKindFromTheServiceIsNeitherResultNorError) {
  signIn();
  writing->load("hello");
  h.api.writeScript.fail(SorvaneException(SorvaneErrorKind::cancelled, "Request cancelled."));
  runToEnd(WritingAction::rewrite);
  EXPECT_EQ(writing->status(), WritingStatus::idle);
  EXPECT_FALSE(writing->error());
  EXPECT_FALSE(writing->isRunning());
}

TEST_F(WritingControllerTest, CancelReturnsToTheEarlierSuggestionOrToIdle) {
  for (bool earlier : {true, false}) {
    SCOPED_TRACE(earlier ? "with an earlier result" : "without one");
    signIn();
    writing->load("hello");
    if (earlier) {
      h.api.writeScript.answer(resultOf("Hello there."));
      runToEnd(WritingAction::rewrite);
    }
    // A hold takes the place of an answer in the script and keeps the request open until the test
    // answers it, fails it or sees it cancelled.
    auto held = h.api.writeScript.hold();
    Task<void> running = start(WritingAction::longer);
    ASSERT_TRUE(held.waiting());
    EXPECT_EQ(writing->status(), WritingStatus::loading);
    EXPECT_TRUE(writing->isRunning());

    writing->cancel();
    EXPECT_TRUE(held.cancelled()) << "the token aborts the request";
    EXPECT_FALSE(writing->isRunning());
    // Checked before the loop runs again, so cancel() itself must restore the status and not leave
    // that to the coroutine as it unwinds.
    EXPECT_EQ(writing->status(), earlier ? WritingStatus::success : WritingStatus::idle);
    h.loop.runUntilIdle();
    ASSERT_TRUE(running.done());
    running.await_resume();
    // Checked a second time after the coroutine has ended, because its cleanup could still
    // overwrite the state that cancel() restored.
    EXPECT_EQ(writing->status(), earlier ? WritingStatus::success : WritingStatus::idle);
    EXPECT_FALSE(writing->error()) << "a cancelled request is not an error";
    EXPECT_EQ(writing->result(), earlier ? std::optional<std::string>("Hello there.") : std::nullopt);
  }
}

TEST_F(WritingControllerTest, CancelWithoutARequestDoesNothing) {
  writing->load("hello");
  // Compares counts because a needless notification would leave the status unchanged and go
  // unnoticed.
  int before = notifications;
  writing->cancel();
  EXPECT_EQ(notifications, before);
}

TEST_F(WritingControllerTest, RefusesASecondRunWhileOneIsLoading) {
  signIn();
  writing->load("hello");
  auto held = h.api.writeScript.hold();
  Task<void> first = start(WritingAction::rewrite);
  // The second run returns at once without sending anything or queueing itself. It must leave the
  // action alone too, or the answer to rewrite would be shown under shorter.
  Task<void> second = start(WritingAction::shorter);
  EXPECT_TRUE(second.done());
  EXPECT_EQ(h.api.writes.size(), 1u);
  EXPECT_EQ(writing->action(), WritingAction::rewrite);
  held.answer(resultOf("Hi."));
  h.loop.runUntilIdle();
  ASSERT_TRUE(first.done());
  EXPECT_EQ(writing->result(), "Hi.");
}

TEST_F(WritingControllerTest, ALateAnswerOfACancelledRunIsIgnoredAndLeavesTheNewRunAlone) {
  signIn();
  writing->load("hello");
  // An answer already on its way when the user cancels.
  auto first = h.api.writeScript.hold({.honoursCancel = false});
  // Holds are used up in the order they were made, so the first run gets the one that ignores
  // cancellation and the second run gets this one.
  auto second = h.api.writeScript.hold();
  Task<void> firstRun = start(WritingAction::rewrite);
  writing->cancel();
  Task<void> secondRun = start(WritingAction::simpler);
  ASSERT_TRUE(second.waiting());

  // Both runs share one controller, so the old run must recognize that it is no longer the current
  // one before it writes a result, records history or clears the running state.
  first.answer(resultOf("Stale answer."));
  h.loop.runUntilIdle();
  ASSERT_TRUE(firstRun.done());
  EXPECT_EQ(writing->status(), WritingStatus::loading);
  EXPECT_TRUE(writing->isRunning()) << "the old run must not clear the new run's token";
  EXPECT_FALSE(writing->result());
  EXPECT_TRUE(h.history.entries().empty());

  // The new run is still the one cancel() stops.
  writing->cancel();
  EXPECT_TRUE(second.cancelled());
  h.loop.runUntilIdle();
  ASSERT_TRUE(secondRun.done());
  EXPECT_EQ(writing->status(), WritingStatus::idle);
}

TEST_F(WritingControllerTest, ALateFailureOfACancelledRunIsIgnored) {
  signIn();
  writing->load("hello");
  auto first = h.api.writeScript.hold({.honoursCancel = false});
  auto second = h.api.writeScript.hold();
  Task<void> firstRun = start(WritingAction::rewrite);
  writing->cancel();
  Task<void> secondRun = start(WritingAction::rewrite);

  // signedOut is the telling choice, because this kind would sign the account out if the abandoned
  // run passed it on.
  first.fail(SorvaneException(SorvaneErrorKind::signedOut, "Your session has ended."));
  h.loop.runUntilIdle();
  EXPECT_EQ(writing->status(), WritingStatus::loading);
  EXPECT_FALSE(writing->error());
  EXPECT_EQ(h.account.status(), AccountStatus::signedIn) << "a dropped failure is not handed on";

  second.answer(resultOf("Fresh."));
  h.loop.runUntilIdle();
  ASSERT_TRUE(secondRun.done());
  EXPECT_EQ(writing->result(), "Fresh.");
}

TEST_F(WritingControllerTest, LoadTakesTheGivenSourceOrNoneAndDiscardsTheResult) {
  signIn();
  writing->load("from mail", kMail);
  EXPECT_EQ(writing->source(), kMail);
  h.api.writeScript.answer(resultOf("From mail."));
  runToEnd(WritingAction::rewrite);
  ASSERT_TRUE(writing->historyId());

  const std::string text = "typed \U0001F600";
  writing->load(text);
  EXPECT_FALSE(writing->source()) << "a load without a source drops the old one";
  EXPECT_EQ(writing->input().text, text);
  // "typed " is six units and the emoji two, which makes 8. Counting bytes would give 10 and
  // counting characters 7.
  EXPECT_EQ(writing->input().selectionStart, 8u) << "caret after the emoji, in UTF-16 units";
  EXPECT_EQ(writing->input().selectionEnd, 8u);
  EXPECT_EQ(writing->status(), WritingStatus::idle);
  EXPECT_FALSE(writing->result());
  EXPECT_FALSE(writing->resultSource());
  EXPECT_FALSE(writing->historyId());
}

TEST_F(WritingControllerTest, LoadCancelsARunningRequest) {
  signIn();
  writing->load("first");
  auto held = h.api.writeScript.hold();
  Task<void> running = start(WritingAction::rewrite);
  // Loading has to stop the request first, or the answer for "first" could appear beside the input
  // "second".
  writing->load("second", kMail);
  EXPECT_TRUE(held.cancelled());
  h.loop.runUntilIdle();
  ASSERT_TRUE(running.done());
  EXPECT_EQ(writing->status(), WritingStatus::idle);
  EXPECT_EQ(writing->input().text, "second");
  EXPECT_EQ(writing->source(), kMail);
}

TEST_F(WritingControllerTest, DiscardResultKeepsInputAndSource) {
  signIn();
  writing->load("hello", kMail);
  h.api.writeScript.fail(SorvaneException(SorvaneErrorKind::server, "Trouble."));
  runToEnd(WritingAction::rewrite);
  // Clears what a run left behind, here an error, but keeps the text and the app it came from so
  // that the user can try another tool.
  writing->discardResult();
  EXPECT_EQ(writing->status(), WritingStatus::idle);
  EXPECT_FALSE(writing->error());
  EXPECT_EQ(writing->input().text, "hello");
  EXPECT_EQ(writing->source(), kMail);
}

TEST_F(WritingControllerTest, AnEditMakesTheResultStaleAndUseResultMakesItCurrent) {
  signIn();
  writing->load("draft");
  h.api.writeScript.answer(resultOf("A better draft."));
  runToEnd(WritingAction::rewrite);
  ASSERT_FALSE(writing->resultIsStale());

  int before = notifications;
  // The braces give text, selection start and selection end. One added space is enough to make the
  // result stale, as the comparison does not trim.
  writing->setInput({"draft ", 6, 6});
  EXPECT_TRUE(writing->resultIsStale()) << "white space counts";
  EXPECT_GT(notifications, before);

  writing->useResult();
  EXPECT_EQ(writing->input().text, "A better draft.");
  EXPECT_EQ(writing->input().selectionStart, 15u);
  // After useResult the input is the result, no longer the text that was sent, so the source to
  // compare with has to move along or the result would at once look stale.
  EXPECT_FALSE(writing->resultIsStale());
  EXPECT_EQ(writing->result(), "A better draft.") << "the result stays shown";
  EXPECT_EQ(writing->status(), WritingStatus::success);
  // The outcome reaches the history through the loop, so it is checked only after the pending work
  // has run.
  h.loop.runUntilIdle();
  EXPECT_EQ(h.history.entries().front().outcome(), HistoryOutcome::used);
}

TEST_F(WritingControllerTest, MarkOutcomeUpdatesTheShownSuggestionsEntry) {
  signIn();
  writing->load("hello");
  h.api.writeScript.answer(resultOf("Hello."));
  runToEnd(WritingAction::rewrite);
  // The entry can be marked more than once and the latest outcome replaces the one before it.
  for (HistoryOutcome outcome : {HistoryOutcome::copied, HistoryOutcome::replaced}) {
    writing->markOutcome(outcome);
    h.loop.runUntilIdle();
    EXPECT_EQ(h.history.entries().front().outcome(), outcome);
  }
}

TEST_F(WritingControllerTest, AHistoryIdThatArrivesAfterANewerResultIsNotAttached) {
  // The gate goes in before the first run, so the history is still loading when that run adds its
  // entry and the id cannot come back yet.
  GatedHistoryStore& store = h.gateHistoryLoad();
  signIn();
  writing->load("one");
  h.api.writeScript.answer(resultOf("One."));
  runToEnd(WritingAction::rewrite);
  EXPECT_FALSE(writing->historyId()) << "the add waits for the history to load";

  // The newer result gets no entry of its own, so any id that shows up
  // afterwards can only be the older one's.
  h.settings.setHistoryEnabled(false);
  h.api.writeScript.answer(resultOf("Two."));
  runToEnd(WritingAction::shorter);

  store.open();
  h.loop.runUntilIdle();
  // The add for "One." began while history was on, so it still completes after the setting is
  // turned off. Its id must not be attached now, or marking "Two." would change the entry of
  // "One.".
  ASSERT_EQ(h.history.entries().size(), 1u);
  EXPECT_EQ(h.history.entries().front().result(), "One.");
  EXPECT_EQ(writing->result(), "Two.");
  EXPECT_FALSE(writing->historyId());
}

TEST_F(WritingControllerTest, AHistoryIdAttachesWhileALaterRunHasNotReplacedTheResult) {
  GatedHistoryStore& store = h.gateHistoryLoad();
  signIn();
  writing->load("one");
  h.api.writeScript.answer(resultOf("One."));
  runToEnd(WritingAction::rewrite);
  auto held = h.api.writeScript.hold();
  Task<void> later = start(WritingAction::shorter);

  store.open();
  h.loop.runUntilIdle();
  ASSERT_EQ(h.history.entries().size(), 1u);
  // What decides is whether the shown result was replaced, not whether another run has started. A
  // check against the latest run would lose the id here.
  EXPECT_EQ(writing->historyId(), h.history.entries().front().id()) << "One. is still the result shown";
  writing->cancel();
  h.loop.runUntilIdle();
  ASSERT_TRUE(later.done());
}

TEST_F(WritingControllerTest, AHistoryIdThatArrivesAfterADiscardIsNotAttached) {
  GatedHistoryStore& store = h.gateHistoryLoad();
  signIn();
  writing->load("one");
  h.api.writeScript.answer(resultOf("One."));
  runToEnd(WritingAction::rewrite);
  // Discarding removes the shown result but not the pending history add, so the entry still
  // appears while its id has nothing left to belong to.
  writing->discardResult();
  store.open();
  h.loop.runUntilIdle();
  EXPECT_EQ(h.history.entries().size(), 1u);
  EXPECT_FALSE(writing->historyId());
}

TEST_F(WritingControllerTest, WithHistoryOffNothingIsRecordedAndNoIdAttached) {
  signIn();
  // The setting alone stops the recording: the controller still has a history object, unlike in
  // the fixture without one.
  h.settings.setHistoryEnabled(false);
  writing->load("hello");
  h.api.writeScript.answer(resultOf("Hello."));
  runToEnd(WritingAction::rewrite);
  h.loop.runUntilIdle();
  EXPECT_EQ(writing->status(), WritingStatus::success);
  EXPECT_FALSE(writing->historyId());
  EXPECT_TRUE(h.history.entries().empty());
}

TEST_F(WritingControllerTest, RestoreShowsAnEditEntryAgain) {
  signIn();
  writing->load("something else", kMail);
  auto held = h.api.writeScript.hold();
  Task<void> running = start(WritingAction::rewrite);

  HistoryEntry entry({
      .id = "1700000000000000-7",
      .action = WritingAction::adjustTone,
      .tone = Tone::friendly,
      .original = "Send the file.",
      .result = "Could you send the file, please?",
  });
  // Does the work of a load and a finished run in one step: it cancels the open request, drops the
  // source app, and sets input and resultSource to the same text so that the result is not stale.
  // The id comes from the entry, so later outcomes go to the existing record.
  writing->restore(entry);
  EXPECT_TRUE(held.cancelled());
  EXPECT_FALSE(writing->isRunning());
  EXPECT_FALSE(writing->source());
  EXPECT_EQ(writing->input().text, "Send the file.");
  EXPECT_EQ(writing->input().selectionStart, 14u);
  EXPECT_EQ(writing->action(), WritingAction::adjustTone);
  EXPECT_EQ(writing->tone(), Tone::friendly);
  EXPECT_EQ(writing->result(), "Could you send the file, please?");
  EXPECT_TRUE(writing->replies().empty());
  EXPECT_EQ(writing->resultSource(), "Send the file.");
  EXPECT_FALSE(writing->resultIsStale());
  EXPECT_EQ(writing->status(), WritingStatus::success);
  EXPECT_EQ(writing->historyId(), "1700000000000000-7");
  h.loop.runUntilIdle();
  ASSERT_TRUE(running.done());
  EXPECT_EQ(writing->status(), WritingStatus::success) << "the cancelled run changes nothing";

  // An entry without a tone leaves the tone as it is.
  writing->restore(HistoryEntry({.id = "2", .action = WritingAction::shorter, .original = "a", .result = "b"}));
  EXPECT_EQ(writing->tone(), Tone::friendly);
  EXPECT_EQ(writing->historyId(), "2");
}

TEST_F(WritingControllerTest, RestoreIgnoresCreateEntries) {
  writing->load("keep me");
  // Entries of create tools are skipped entirely, so the input and status stay as they were.
  writing->restore(HistoryEntry({.id = "3", .action = WritingAction::email, .original = "a", .result = "b"}));
  EXPECT_EQ(writing->input().text, "keep me");
  EXPECT_EQ(writing->status(), WritingStatus::idle);
}

TEST_F(WritingControllerTest, ClearSourceAndSetToneNotifyOnlyOnChange) {
  writing->load("hello", kMail);
  int before = notifications;
  writing->clearSource();
  EXPECT_FALSE(writing->source());
  EXPECT_EQ(notifications, before + 1);
  writing->clearSource();
  // Professional is already the current tone, so this must stay as quiet as clearing a source that
  // is already gone.
  writing->setTone(Tone::professional);
  EXPECT_EQ(notifications, before + 1);
  writing->setTone(Tone::concise);
  EXPECT_EQ(writing->tone(), Tone::concise);
  EXPECT_EQ(notifications, before + 2);
}

TEST_F(WritingControllerTest, TakesTheTranslationLanguageFromTheSettings) {
  h.settings.setTranslateLanguage("French");
  // The setting changes after the controller was built, so the language must not be a copy taken
  // in the constructor.
  EXPECT_EQ(writing->language(), "French");
}

TEST_F(WritingControllerTest, AnUnexpectedFailureReachesTheCallerAndDoesNotLeaveItLoading) {
  signIn();
  writing->load("hello");
  h.api.writeScript.fail(std::make_exception_ptr(std::runtime_error("bug")));
  // Uses start and not runToEnd, because runToEnd would rethrow the exception before the test
  // could check for it.
  Task<void> running = start(WritingAction::rewrite);
  ASSERT_TRUE(running.done());
  EXPECT_THROW(running.await_resume(), std::runtime_error);
  // An exception of an unknown type is passed to the caller and not turned into an error message,
  // but the running state must still be cleared on the way out, or every later run would be
  // refused.
  EXPECT_EQ(writing->status(), WritingStatus::idle);
  EXPECT_FALSE(writing->isRunning());
  EXPECT_FALSE(writing->error());
}

TEST_F(WritingControllerTest, DisposeDuringARequestCancelsItAndNeverNotifiesAgain) {
  signIn();
  writing->load("hello");
  auto held = h.api.writeScript.hold();
  Task<void> running = start(WritingAction::rewrite);
  int before = notifications;
  writing->dispose();
  EXPECT_TRUE(held.cancelled());
  EXPECT_EQ(writing->input().text, "") << "the input is released";
  h.loop.runUntilIdle();
  ASSERT_TRUE(running.done());
  running.await_resume();
  EXPECT_EQ(notifications, before);
  // Calls after dispose are tolerated but must stay silent, as the listener may belong to a screen
  // that is closing.
  writing->load("after");
  EXPECT_EQ(notifications, before);
}

TEST_F(WritingControllerTest, ARequestThatOutlivesTheControllerEndsWithoutTouchingIt) {
  signIn();
  writing->load("hello");
  // Ignoring cancellation keeps the request open after the controller is destroyed, so the
  // coroutine resumes with an answer and no controller to give it to.
  auto held = h.api.writeScript.hold({.honoursCancel = false});
  Task<void> running = start(WritingAction::rewrite);
  // Destroys the controller while the subscription and the suspended task still exist. When the
  // run resumes, it has to find out that its owner is gone before it uses any member, and neither
  // show nor record the answer.
  writing.reset();
  held.answer(resultOf("Too late."));
  h.loop.runUntilIdle();
  ASSERT_TRUE(running.done());
  running.await_resume();
  EXPECT_TRUE(h.history.entries().empty());
}

TEST_F(WritingControllerWithoutHistoryTest, RunsAndMarksNothingWithoutAHistory) {
  signIn();
  writing->load("hello");
  h.api.writeScript.answer(resultOf("Hello."));
  runToEnd(WritingAction::rewrite);
  EXPECT_EQ(writing->status(), WritingStatus::success);
  EXPECT_EQ(writing->result(), "Hello.");
  EXPECT_FALSE(writing->historyId());
  // Both calls would update a history entry, so they must cope with a null history as well as a
  // missing id.
  writing->useResult();
  writing->markOutcome(HistoryOutcome::copied);
  h.loop.runUntilIdle();
  EXPECT_TRUE(h.history.entries().empty());
}

// Against the real service: the request body, the answer and the 401
// mapping all come from the production client and the stand-in service.
TEST(WritingControllerService, RunsToolsRecordsThemAndSignsOutOnARefusedSession) {
  testing_support::ServiceHarness s;
  s.signIn();
  // Declared after the harness and therefore destroyed before it, which matters because it is
  // given a pointer to the harness's history.
  WritingController writing(s.api, s.account, s.settings, &s.history);

  writing.load("this are a test", SourceApp("Notepad", "notepad.exe", 77));
  s.run(writing.run(WritingAction::fixGrammar));
  ASSERT_EQ(writing.status(), WritingStatus::success) << (writing.error() ? writing.error()->message() : "");
  ASSERT_TRUE(writing.result());
  EXPECT_NE(writing.result()->find("[Offline demo]"), std::string::npos) << *writing.result();
  // Trimming an already trimmed text changes nothing, so equality shows that no outer white space
  // was left in the result.
  EXPECT_EQ(*writing.result(), std::string(trimWhitespace(*writing.result())));
  // The run can finish before the history add does, so the id is awaited here. Marking an outcome
  // before it arrives would have no entry to update.
  s.waitFor([&] { return writing.historyId().has_value(); });
  std::vector<HistoryEntry> entries = s.history.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.front().original(), "this are a test");
  EXPECT_EQ(entries.front().result(), *writing.result());
  EXPECT_EQ(entries.front().appName(), "Notepad");
  EXPECT_EQ(entries.front().outcome(), HistoryOutcome::suggested);
  writing.markOutcome(HistoryOutcome::copied);
  s.waitFor([&] { return s.history.entries().front().outcome() == HistoryOutcome::copied; });

  s.run(writing.run(WritingAction::reply));
  ASSERT_EQ(writing.status(), WritingStatus::success);
  EXPECT_FALSE(writing.result());
  EXPECT_EQ(writing.replies().size(), 3u);

  // Replaces the next answer to this path with a refusal. The message in the JSON body must come
  // through to the controller's error unchanged, and the 401 must become signedOut.
  s.answerNext("POST", "api/v1/write", 401, R"({"error":{"code":"unauthorized","message":"Your session has ended."}})");
  s.run(writing.run(WritingAction::rewrite));
  EXPECT_EQ(writing.status(), WritingStatus::error);
  ASSERT_TRUE(writing.error());
  EXPECT_EQ(writing.error()->kind(), SorvaneErrorKind::signedOut);
  EXPECT_EQ(writing.error()->message(), "Your session has ended.");
  EXPECT_EQ(s.account.status(), AccountStatus::signedOut);
  EXPECT_FALSE(s.readStoredToken()) << "the refused session is forgotten";
  writing.dispose();
}

}  // namespace
}  // namespace sorvane
