/*
 * Drives a PopupController from two sides: a test host that sends "open" and "closed" and records
 * what comes back, and a fake service whose answers are scripted. An opening travels through the
 * bridge to the controller, which rereads the settings and the sign-in, publishes the request and
 * may start a run; accepting or closing the card sends calls back to the host. Everything shares
 * one loop, so a test queues its answers, triggers a step and runs the loop before it looks at the
 * state. Held calls stop a step halfway, which lets a newer opening, a closing or the controller's
 * end come in between.
 */
#include "app/popup/popup_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/popup_bridge.h"
#include "app/services/settings_store.h"
#include "app/state/account_controller.h"
#include "app/state/app_settings.h"
#include "app/tests/credentials_test_host.h"
#include "app/tests/fake_sorvane_api.h"
#include "app/tests/popup_test_host.h"
#include "base/binary_messenger.h"
#include "base/testing/test_loop.h"

namespace sorvane {

// These belong to the enums' namespace, where GoogleTest's lookup by argument type finds them;
// inside the anonymous namespace below they would be passed over.
void PrintTo(WritingStatus status, std::ostream* os) { *os << memberName(status); }
void PrintTo(HistoryOutcome outcome, std::ostream* os) { *os << memberName(outcome); }
void PrintTo(WritingAction action, std::ostream* os) { *os << memberName(action); }
void PrintTo(PopupStatus status, std::ostream* os) { *os << memberName(status); }

namespace {

using testing_support::CredentialsTestHost;
using testing_support::FakeSorvaneApi;
using testing_support::openArguments;
using testing_support::PopupTestHost;
using testing_support::repliesOf;
using testing_support::resultOf;

// Stored as the sign-in and expected back as the token of a write, so only its being the same text
// matters.
constexpr char kToken[] = "session-token-for-the-popup-tests";

// Joins whole pieces, so a character of several bytes is never cut; zero times gives an empty
// string.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Lets an expected message be written as a literal. With a repeated key the last value stays.
EncodableValue mapOf(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
  EncodableMap map;
  for (const auto& [key, value] : entries) map[EncodableValue(key)] = value;
  return EncodableValue(std::move(map));
}

// The settings file as the popup process sees it: the test edits `saved`,
// and every reload reads it again.
class SavedSettingsStore final : public SettingsStore {
 public:
  // The pointer is shared with the fixture, so an edit made there is what the next load returns.
  explicit SavedSettingsStore(std::shared_ptr<Json> saved) : saved_(std::move(saved)) {}
  Task<std::optional<Json>> load() override { return loaded(*saved_); }
  // Drops what it is given. The saved object therefore changes through the test's own edits alone,
  // whatever a run puts into the settings.
  Task<void> save(Json) override { return saved(); }

 private:
  // The object is taken by value, so the coroutine owns a copy that later edits can't change while
  // the task waits. Being static, it doesn't depend on the store still being there.
  static Task<std::optional<Json>> loaded(Json object) { co_return object; }
  static Task<void> saved() { co_return; }
  std::shared_ptr<Json> saved_;
};

// Puts a run into the error state; the tests that use it look at the status, not at this wording.
SorvaneException networkError() {
  return SorvaneException(SorvaneErrorKind::network, "Couldn't reach Sorvane. Check your internet connection.");
}

// Holds a real controller, account, settings and bridge; the host and the service are the doubles.
// Each test starts signed out and with history on.
class PopupControllerTest : public testing::Test {
 protected:
  PopupControllerTest() {
    (*file)["historyEnabled"] = true;
    // Built after history is turned on in the saved settings, though the tests also change those
    // later, because an opening reads them again.
    popup = std::make_unique<PopupController>(settings, std::nullopt, account, api, bridge);
  }

  // Has to come before the opening that should see it, since the sign-in is read during the
  // opening.
  void storeSignIn() { credentials.store("session", kToken); }

  // Sends "open" as the host does and lets the controller take it. A stored
  // sign-in gets its profile refresh answered.
  void open(const EncodableValue& arguments) {
    // The first opening doesn't show its request until the profile has arrived, so the answer must
    // be queued before the host sends anything. When signed out no answer is queued.
    if (credentials.stored("session")) api.meScript.answer(Account{.name = "Ada", .email = "ada@example.com"});
    host.open(arguments);
    loop.runUntilIdle();
  }

  // A signed-in opening of `text` whose automatic run gets `answer`.
  void openWithResult(const std::string& text, WriteResult answer, const std::string& appName = "Mail") {
    storeSignIn();
    // Queued ahead of the opening because the run starts inside it, in the same pass of the loop.
    api.writeScript.answer(std::move(answer));
    open(openArguments(text, "captured", appName));
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(popup->writing().status(), WritingStatus::success);
  }

  // Takes the result as well as checking for the end, so an exception inside the task reaches the
  // test. The task must be able to end without further answers; one that waits for a held call
  // belongs in spawn.
  void finishTask(Task<void>& task) {
    loop.runUntilIdle();
    ASSERT_TRUE(task.done());
    task.await_resume();
  }
  // For a host that answers at once; acceptHeld below is for the moments in between.
  void accept() {
    Task<void> accepting = popup->accept();
    finishTask(accepting);
  }
  // Starts an accept whose host answer `reply` waits until host.release().
  void acceptHeld(const EncodableValue& reply) {
    // The reply is settled first and then held back, so that release() later delivers just this
    // answer.
    host.answer("accept", PopupTestHost::Answer::success(reply));
    host.hold("accept");
    // The task can't finish while the host holds its reply, so it is handed to the loop and not
    // kept here.
    spawn(popup->accept());
    loop.runUntilIdle();
    // Callers check HasFatalFailure() afterwards, because this ASSERT ends the helper alone and
    // they would go on without an accept under way.
    ASSERT_TRUE(popup->accepting());
  }
  // Runs a tool to its end, so the script needs an answer or a failure before the call.
  void runTool(WritingAction tool, std::optional<std::string> about = std::nullopt,
               std::optional<std::string> language = std::nullopt, std::optional<Tone> tone = std::nullopt) {
    Task<void> running = popup->run(tool, std::move(about), std::move(language), tone);
    finishTask(running);
  }

  // Order matters from here down. Each member uses ones above it, and destruction runs the other
  // way, so the controller goes first and the loop last.
  TestLoop loop;
  InProcessMessenger messenger{loop};
  CredentialsTestHost credentials{messenger.host()};
  PopupTestHost host{messenger.host()};
  FakeSorvaneApi api;
  // Declared before the settings because their store takes a share of it.
  std::shared_ptr<Json> file = std::make_shared<Json>(Json::object());
  AppSettings settings{std::make_unique<SavedSettingsStore>(file)};
  AccountController account{api, *Uri::parse("http://127.0.0.1:9/"), settings,
                            PlatformSecretStore::session(messenger.app())};
  ChannelPopupBridge bridge{messenger.app()};
  // Held by pointer so that a test can destroy the controller while its calls are still waiting.
  std::unique_ptr<PopupController> popup;
};

// Follows one suggestion all the way. The service's "  The plan is good.  " is shown, pasted and
// recorded without its outer spaces, while the original keeps the user's own words.
TEST_F(PopupControllerTest, RunsTheToolAtOnceAndRecordsAnAcceptedSuggestion) {
  openWithResult("teh plan is good", resultOf("  The plan is good.  "));

  ASSERT_EQ(api.writes.size(), 1u);
  EXPECT_EQ(api.writes[0].action, WritingAction::rewrite);
  EXPECT_EQ(api.writes[0].text, "teh plan is good");
  EXPECT_EQ(api.writes[0].token, kToken);
  ASSERT_TRUE(popup->request());
  EXPECT_EQ(popup->request()->appName, "Mail");
  EXPECT_EQ(popup->openCount(), 1u);
  EXPECT_FALSE(popup->review());
  EXPECT_EQ(popup->writing().result(), "The plan is good.");
  EXPECT_FALSE(popup->writing().source()) << "the popup's text has no source application";
  EXPECT_TRUE(popup->canAccept());
  EXPECT_FALSE(popup->unchanged());

  accept();

  ASSERT_EQ(host.callsOf("accept").size(), 1u);
  EXPECT_EQ(host.callsOf("accept")[0].arguments, mapOf({{"text", "The plan is good."}}));
  std::vector<HistoryEntry> entries = host.historyEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].outcome(), HistoryOutcome::accepted);
  EXPECT_EQ(entries[0].action(), WritingAction::rewrite);
  EXPECT_EQ(entries[0].tone(), std::nullopt);
  EXPECT_EQ(entries[0].original(), "teh plan is good");
  EXPECT_EQ(entries[0].result(), "The plan is good.");
  EXPECT_EQ(entries[0].appName(), "Mail");
  EXPECT_EQ(entries[0].source(), HistorySource::popup);
  // The entry is sent once the host has confirmed the paste. No "dismiss" follows, although the
  // card is closed for the controller afterwards.
  EXPECT_EQ(host.methods(), (std::vector<std::string>{"accept", "history"}));

  // An accepted card leaves nothing behind: the request, the input and the result are all cleared.
  EXPECT_FALSE(popup->request());
  EXPECT_FALSE(popup->accepting());
  EXPECT_EQ(popup->message(), std::nullopt);
  EXPECT_EQ(popup->writing().input().text, "");
  EXPECT_FALSE(popup->writing().hasResult());
}

// The saved object is edited between two openings of the same controller, and the second one has
// to follow the edit.
TEST_F(PopupControllerTest, ReadsTheToolAndToneFromTheSettingsFileAtEachOpening) {
  storeSignIn();
  (*file)["popupAction"] = "adjustTone";
  (*file)["popupTone"] = "friendly";
  api.writeScript.answer(resultOf("Hey there!"));
  open(openArguments("Dear Sir"));
  ASSERT_EQ(api.writes.size(), 1u);
  EXPECT_EQ(api.writes[0].action, WritingAction::adjustTone);
  EXPECT_EQ(api.writes[0].tone, Tone::friendly);
  EXPECT_EQ(popup->defaultAction(), WritingAction::adjustTone);

  (*file)["popupAction"] = "fixGrammar";
  api.writeScript.answer(resultOf("Fixed."));
  open(openArguments("teh"));
  ASSERT_EQ(api.writes.size(), 2u);
  EXPECT_EQ(api.writes[1].action, WritingAction::fixGrammar);
  // "popupTone" is still "friendly" in the saved settings, yet a fixGrammar run carries no tone.
  EXPECT_EQ(api.writes[1].tone, std::nullopt);
  EXPECT_EQ(popup->action(), WritingAction::fixGrammar);
  EXPECT_EQ(popup->openCount(), 2u);
}

// A text is held back when it is longer than 1000 units and was captured as the whole field; one
// condition alone isn't enough. Counting bytes would wrongly hold 500 emoji, which are 2000 bytes
// but 1000 units, and counting characters would let 500 emoji and a letter through as 501.
TEST_F(PopupControllerTest, HoldsALongWholeFieldCaptureForReviewCountingUtf16Units) {
  const std::string emoji = "\U0001F600";  // two UTF-16 units, four bytes
  struct Case {
    const char* what;
    std::string text;
    bool selectedAll;
    bool review;
  };
  const Case cases[] = {
      {"1001 units of the whole field", repeated("x", 1001), true, true},
      {"1001 units the user selected", repeated("x", 1001), false, false},
      {"exactly 1000 units of the whole field", repeated("x", 1000), true, false},
      {"500 emoji are 1000 units though 2000 bytes", repeated(emoji, 500), true, false},
      {"500 emoji and a letter are 1001 units", repeated(emoji, 500) + "a", true, true},
      {"1000 accented letters are 1000 units", repeated("\u00E9", 1000), true, false},
  };
  storeSignIn();
  for (const Case& c : cases) {
    std::size_t writesBefore = api.writes.size();
    // An answer is queued just for the cases that run; one left over from a reviewed case would be
    // there for the next run to take.
    if (!c.review) api.writeScript.answer(resultOf("Done."));
    open(openArguments(c.text, "captured", "Notes", c.selectedAll));
    EXPECT_EQ(popup->review(), c.review) << c.what;
    EXPECT_EQ(popup->writing().input().text, c.text) << c.what;
    if (c.review) {
      // Writes pile up over the table, so each case compares with the count taken before its own
      // opening.
      EXPECT_EQ(api.writes.size(), writesBefore) << c.what << ": nothing may be sent before the review";
      EXPECT_EQ(popup->writing().status(), WritingStatus::idle) << c.what;
    } else {
      ASSERT_EQ(api.writes.size(), writesBefore + 1) << c.what;
      EXPECT_EQ(api.writes.back().text, c.text) << c.what;
    }
  }

  // Picking a tool after the review sends the text.
  open(openArguments(repeated("y", 1001), "captured", "Notes", true));
  // The request is held once more, and choosing a tool both ends the review and sends the text
  // that was waiting.
  ASSERT_TRUE(popup->review());
  api.writeScript.answer(resultOf("Shorter."));
  runTool(WritingAction::shorter);
  EXPECT_FALSE(popup->review());
  EXPECT_EQ(api.writes.back().action, WritingAction::shorter);
  EXPECT_EQ(popup->writing().result(), "Shorter.");
}

// Each way an accept can fail ends in a message on a card that is still open. An empty app name is
// replaced by "the app", and whatever isn't a known error word, including an error reply or no
// handler, gives the clipboard message.
TEST_F(PopupControllerTest, ShowsWhyAnAcceptFailedForEveryReplyShape) {
  const std::string clipboardBusy = "Another app was using the clipboard. Try again in a moment.";
  struct Case {
    const char* what;
    std::function<void()> answer;
    std::string appName;
    std::string message;
  };
  // The value is captured by copy because the returned function outlives this call and its
  // parameter.
  auto reply = [&](EncodableValue value) {
    return [&, value] { host.answer("accept", PopupTestHost::Answer::success(value)); };
  };
  const Case cases[] = {
      {"gone", reply(mapOf({{"ok", false}, {"error", "gone"}})), "Mail", "Mail was closed. Copy the text instead."},
      {"gone without a name", reply(mapOf({{"ok", false}, {"error", "gone"}})), "",
       "the app was closed. Copy the text instead."},
      {"focus", reply(mapOf({{"ok", false}, {"error", "focus"}})), "Mail",
       "Sorvane couldn't switch back to Mail. Click in the text box and try again, or copy the text instead."},
      {"focus without a name", reply(mapOf({{"ok", false}, {"error", "focus"}})), "",
       "Sorvane couldn't switch back to the app. Click in the text box and try again, or copy the text instead."},
      {"busy", reply(mapOf({{"ok", false}, {"error", "busy"}})), "Mail",
       "Sorvane is still busy. Try again in a moment."},
      {"another error word", reply(mapOf({{"ok", false}, {"error", "paste"}})), "Mail", clipboardBusy},
      {"not ok without an error", reply(mapOf({{"ok", false}})), "Mail", clipboardBusy},
      {"a reply that is not a map", reply(EncodableValue("done")), "Mail", clipboardBusy},
      {"a null reply", reply(EncodableValue()), "Mail", clipboardBusy},
      {"the empty reply", [&] { host.answer("accept", PopupTestHost::Answer::emptyReply()); }, "Mail", clipboardBusy},
      {"a call that fails outright",
       [&] { host.answer("accept", PopupTestHost::Answer::failure("unreachable", "The main process is gone.")); },
       "Mail", clipboardBusy},
      // Last: the handler does not come back.
      {"no handler at all", [&] { host.removeHandler(); }, "Mail", clipboardBusy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Opens over the card the previous case left behind. A replaced card isn't recorded, so the
    // history can be expected empty throughout the table.
    openWithResult("draft text", resultOf("Final text."), c.appName);
    c.answer();
    accept();
    EXPECT_FALSE(popup->accepting());
    EXPECT_EQ(popup->message(), c.message);
    // The suggestion stays for a copy or another try, and nothing is recorded.
    ASSERT_TRUE(popup->request());
    EXPECT_EQ(popup->writing().result(), "Final text.");
    EXPECT_TRUE(host.historyEntries().empty());
    // The next tool clears the message.
    api.writeScript.answer(resultOf("Shorter text."));
    runTool(WritingAction::shorter);
    EXPECT_EQ(popup->message(), std::nullopt);
    // Puts a default Answer back, so the reply of this case doesn't carry over into the next one.
    host.answer("accept", {});
  }
}

// While the host holds its answer the controller counts as accepting, and a second accept ends at
// once without a call. Without that, one suggestion could be pasted and recorded twice.
TEST_F(PopupControllerTest, StaysAcceptingUntilTheHostAnswersAndTakesNoSecondAccept) {
  openWithResult("draft", resultOf("Final."));
  host.hold("accept");
  int notified = 0;
  Subscription listening = popup->addListener([&] { ++notified; });

  Task<void> accepting = popup->accept();
  loop.runUntilIdle();
  EXPECT_TRUE(popup->accepting());
  // Listeners hear about the start of the accept, not just about its end.
  EXPECT_GT(notified, 0);
  Task<void> again = popup->accept();
  finishTask(again);
  EXPECT_EQ(host.callsOf("accept").size(), 1u);

  host.release();
  finishTask(accepting);
  EXPECT_FALSE(popup->accepting());
  EXPECT_FALSE(popup->request());
  // One entry for two accepts: the second left no trace.
  ASSERT_EQ(host.historyEntries().size(), 1u);
}

// The host hides the card on its way to pasting, and the card's window may
// report that as "closed" before the host's own hide reaches it.
TEST_F(PopupControllerTest, AClosingDuringAnAcceptIsSettledByTheAcceptsOutcome) {
  struct Case {
    const char* what;
    EncodableValue reply;
    std::vector<HistoryOutcome> recorded;
    bool requestKept;
  };
  // The closing by itself neither records nor clears anything here. With {"ok": true} the card
  // goes and one accepted entry is sent; with the focus error there is no entry, and the request
  // stays along with its message.
  const Case cases[] = {
      {"replaced", mapOf({{"ok", true}}), {HistoryOutcome::accepted}, false},
      {"refused", mapOf({{"ok", false}, {"error", "focus"}}), {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The host's history grows from case to case, so the entries of this case start at this index.
    std::size_t before = host.historyEntries().size();
    openWithResult("draft", resultOf("Final."), "Mail");
    acceptHeld(c.reply);
    // Without an accept under way the rest of the case would check nothing of use.
    if (HasFatalFailure()) return;

    host.closed();
    loop.runUntilIdle();
    // Still accepting after "closed": the answer to the accept has yet to settle the card.
    EXPECT_TRUE(popup->accepting());
    host.release();
    loop.runUntilIdle();

    std::vector<HistoryOutcome> recorded;
    for (std::size_t i = before; i < host.historyEntries().size(); ++i) {
      recorded.push_back(host.historyEntries()[i].outcome());
    }
    EXPECT_EQ(recorded, c.recorded);
    EXPECT_FALSE(popup->accepting());
    EXPECT_EQ(popup->request().has_value(), c.requestKept);
    EXPECT_EQ(popup->message().has_value(), c.requestKept) << "the reason shows when the host brings the card back";
  }
}

// An accept belongs to the opening it was started in. When "Chat" has replaced "Mail" before the
// reply, that reply changes nothing: not the new card, not the message, and not the history, even
// if the paste went through.
TEST_F(PopupControllerTest, LeavesANewerOpeningAloneWhenAnEarlierAcceptIsAnswered) {
  struct Case {
    const char* what;
    EncodableValue reply;
  };
  const Case cases[] = {
      {"replaced", mapOf({{"ok", true}})},
      {"refused", mapOf({{"ok", false}, {"error", "gone"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    openWithResult("first draft", resultOf("First."), "Mail");
    acceptHeld(c.reply);
    if (HasFatalFailure()) return;

    openWithResult("second draft", resultOf("Second."), "Chat");
    // The new opening ends the accepting state at once, so its own suggestion isn't blocked by the
    // older call still being held.
    EXPECT_FALSE(popup->accepting());
    host.release();
    loop.runUntilIdle();
    ASSERT_TRUE(popup->request());
    EXPECT_EQ(popup->request()->appName, "Chat");
    EXPECT_EQ(popup->writing().result(), "Second.");
    EXPECT_EQ(popup->message(), std::nullopt);
    EXPECT_FALSE(popup->accepting());
    // Looks at the calls of both cases together, as none of the replaced cards is recorded.
    EXPECT_TRUE(host.callsOf("history").empty());
  }
}

// The cases begin with an acceptable result and then run a second tool, so a refusal comes from
// that later run and not from an empty card.
TEST_F(PopupControllerTest, AcceptsOnlyAShownResultThatCanBeAccepted) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"a smart reply",
       [&] {
         openWithResult("Lunch?", resultOf("Sure, see you at noon."));
         api.writeScript.answer(resultOf("Yes, noon works."));
         runTool(WritingAction::smartReply, "say yes");
       }},
      {"reply ideas",
       [&] {
         openWithResult("Lunch?", resultOf("Lunch today?"));
         api.writeScript.answer(repliesOf({"Sure!", "Not today."}));
         runTool(WritingAction::reply);
       }},
      {"an error after an earlier result",
       [&] {
         openWithResult("Lunch?", resultOf("Lunch today?"));
         api.writeScript.fail(networkError());
         runTool(WritingAction::shorter);
       }},
      {"a run in progress",
       [&] {
         openWithResult("Lunch?", resultOf("Lunch today?"));
         // The answer is held, so the run is still in progress when accept is tried; the earlier
         // result must not be pasted in the meantime.
         api.writeScript.hold();
         spawn(popup->run(WritingAction::longer));
         loop.runUntilIdle();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    // Ends by itself without asking the host, which is why it can be awaited even with a run in
    // progress.
    accept();
    EXPECT_TRUE(host.callsOf("accept").empty());
    EXPECT_FALSE(popup->accepting());
    // Closes the card so that the next case begins without one.
    Task<void> closing = popup->dismiss();
    finishTask(closing);
  }

  openWithResult("Lunch?", resultOf("Yes."));
  api.writeScript.answer(resultOf("Sure thing."));
  runTool(WritingAction::smartReply, "agree");
  // The run succeeded and its text is on show, but an answer to the user's text must not take that
  // text's place. The same holds for the reply ideas below.
  EXPECT_FALSE(popup->canAccept());
  api.writeScript.answer(repliesOf({"Sure!"}));
  runTool(WritingAction::reply);
  EXPECT_FALSE(popup->canAccept());
}

// The entry's outcome depends on whether the suggestion was copied, not on who closed the card.
// With history off nothing is recorded, even after a copy, but the card is cleared just the same.
TEST_F(PopupControllerTest, RecordsTheClosingOfACardOnlyWhenHistoryIsOn) {
  struct Case {
    const char* what;
    bool historyOn;
    bool copied;
    bool byHost;  // "closed" from the host instead of Dismiss
    std::optional<HistoryOutcome> recorded;
  };
  const Case cases[] = {
      {"dismissed", true, false, false, HistoryOutcome::dismissed},
      {"dismissed after a copy", true, true, false, HistoryOutcome::copied},
      {"closed by the host", true, false, true, HistoryOutcome::dismissed},
      {"closed by the host after a copy", true, true, true, HistoryOutcome::copied},
      {"dismissed with history off", false, true, false, std::nullopt},
      {"closed with history off", false, false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (*file)["historyEnabled"] = c.historyOn;
    // Counts all calls so far, because the comparison below is about the exact sequence this case
    // adds.
    std::size_t before = host.calls().size();
    openWithResult("my words", resultOf("Better words."), "Chat");
    if (c.copied) popup->markCopied();
    EXPECT_EQ(popup->copied(), c.copied);
    // The host already knows about a closing of its own, so no "dismiss" goes back to it.
    if (c.byHost) {
      host.closed();
      loop.runUntilIdle();
    } else {
      Task<void> dismissing = popup->dismiss();
      finishTask(dismissing);
    }

    std::vector<std::string> sent;
    for (std::size_t i = before; i < host.calls().size(); ++i) sent.push_back(host.calls()[i].method);
    std::vector<std::string> expected;
    // The order is part of the check: the entry goes out before the "dismiss", so a copied card
    // the user closes gives "history", "dismiss".
    if (c.recorded) expected.push_back("history");
    if (!c.byHost) expected.push_back("dismiss");
    EXPECT_EQ(sent, expected);
    if (c.recorded) {
      HistoryEntry entry = host.historyEntries().back();
      EXPECT_EQ(entry.outcome(), *c.recorded);
      EXPECT_EQ(entry.original(), "my words");
      EXPECT_EQ(entry.result(), "Better words.");
      EXPECT_EQ(entry.appName(), "Chat");
      EXPECT_EQ(entry.source(), HistorySource::popup);
    }
    EXPECT_FALSE(popup->request());
    EXPECT_FALSE(popup->copied());
    EXPECT_EQ(popup->writing().input().text, "");
  }
}

// Two cards that have nothing to record: one shows a list of ideas and no single suggestion, the
// other never had text to work on. History is on, so the absence of entries isn't due to the
// setting.
TEST_F(PopupControllerTest, NeverRecordsReplyIdeasOrACardWithoutASuggestion) {
  storeSignIn();
  api.writeScript.answer(repliesOf({"Sure!", "Maybe later."}));
  (*file)["popupAction"] = "reply";
  open(openArguments("Coffee?"));
  ASSERT_EQ(popup->writing().replies().size(), 2u);
  Task<void> dismissing = popup->dismiss();
  finishTask(dismissing);

  open(openArguments("", "clipboard"));
  host.closed();
  loop.runUntilIdle();
  EXPECT_TRUE(host.callsOf("history").empty());
}

// A later run that failed or is still running leaves the earlier suggestion
// in place; its entry names the tool that made it, not the later one.
TEST_F(PopupControllerTest, RecordsTheToolOfTheShownSuggestionWhenALaterRunDidNotReplaceIt) {
  (*file)["popupAction"] = "adjustTone";
  (*file)["popupTone"] = "casual";
  // This is the suggestion that stays on show: adjustTone in the casual tone.
  openWithResult("Dear team", resultOf("Hey team!"));
  api.writeScript.fail(networkError());
  // Fails with another tone, so an entry built from the latest run would wrongly say confident.
  runTool(WritingAction::adjustTone, std::nullopt, std::nullopt, Tone::confident);
  ASSERT_EQ(popup->writing().status(), WritingStatus::error);
  // A third run stays unanswered, so an entry built from the current tool would wrongly say
  // shorter.
  api.writeScript.hold();
  spawn(popup->run(WritingAction::shorter));
  loop.runUntilIdle();
  ASSERT_EQ(popup->writing().status(), WritingStatus::loading);

  // The copy is of "Hey team!", and the entry has to describe that text: adjustTone, casual,
  // copied.
  popup->markCopied();
  Task<void> dismissing = popup->dismiss();
  finishTask(dismissing);
  ASSERT_EQ(host.historyEntries().size(), 1u);
  HistoryEntry entry = host.historyEntries()[0];
  EXPECT_EQ(entry.action(), WritingAction::adjustTone);
  EXPECT_EQ(entry.tone(), Tone::casual);
  EXPECT_EQ(entry.result(), "Hey team!");
  EXPECT_EQ(entry.outcome(), HistoryOutcome::copied);
}

// The second opening cancels the run of the first and starts its own without waiting for it to
// end.
TEST_F(PopupControllerTest, ReplacesTheShownCardWhenASecondOpenArrivesDuringARun) {
  storeSignIn();
  // The call keeps waiting even after it has been cancelled. That makes it possible to deliver its
  // answer later, as a service would that finished regardless.
  testing_support::HeldCall<WriteResult> first = api.writeScript.hold({.honoursCancel = false});
  open(openArguments("first text", "captured", "Mail"));
  ASSERT_TRUE(first.waiting());
  ASSERT_EQ(popup->writing().status(), WritingStatus::loading);

  api.writeScript.answer(resultOf("Second result."));
  open(openArguments("second text", "captured", "Chat"));
  // Cancelling is a request, so the controller must also be able to drop an answer that comes
  // anyway, which the end of this test checks.
  EXPECT_TRUE(first.cancelToken()->cancelled());
  ASSERT_EQ(api.writes.size(), 2u);
  EXPECT_EQ(api.writes[1].text, "second text");
  EXPECT_EQ(popup->openCount(), 2u);
  EXPECT_EQ(popup->request()->appName, "Chat");
  EXPECT_EQ(popup->writing().result(), "Second result.");

  // The first answer comes back late and is dropped.
  first.answer(resultOf("First result."));
  loop.runUntilIdle();
  EXPECT_EQ(popup->writing().result(), "Second result.");
  EXPECT_EQ(popup->writing().input().text, "second text");
  EXPECT_TRUE(host.callsOf("history").empty()) << "the replaced card is not recorded";
}

// Here the newer "open" arrives before the older one has shown anything. The older one is given
// up, so once the sign-in is read a single card appears and a single text is sent.
TEST_F(PopupControllerTest, GivesWayToALaterOpenWhileStillReadingTheSignIn) {
  storeSignIn();
  credentials.hold("read");
  api.meScript.answer(Account{.name = "Ada", .email = "ada@example.com"});
  host.open(openArguments("first text"));
  loop.runUntilIdle();
  EXPECT_FALSE(popup->request()) << "nothing is shown before the sign-in is read";
  host.open(openArguments("second text"));
  loop.runUntilIdle();

  // Queued before the release, since reading the sign-in leads straight on to the automatic run.
  api.writeScript.answer(resultOf("Second result."));
  credentials.release();
  loop.runUntilIdle();
  // One, not two: an opening that gave way was never counted.
  EXPECT_EQ(popup->openCount(), 1u);
  EXPECT_EQ(popup->writing().input().text, "second text");
  ASSERT_EQ(api.writes.size(), 1u);
  EXPECT_EQ(api.writes[0].text, "second text");
}

// The first opening is held back until the profile is there; later ones show their card and run
// while the refresh is still going on.
TEST_F(PopupControllerTest, WaitsForTheProfileOnlyAtTheFirstOpening) {
  storeSignIn();
  testing_support::HeldCall<Account> profile = api.meScript.hold();
  host.open(openArguments("hello"));
  loop.runUntilIdle();
  EXPECT_FALSE(popup->request());
  // Has to be ready before the profile is answered, because that answer lets the automatic run
  // begin.
  api.writeScript.answer(resultOf("Hello."));
  profile.answer(Account{.name = "Ada", .email = "ada@example.com"});
  loop.runUntilIdle();
  ASSERT_TRUE(popup->request());
  EXPECT_EQ(api.writes.size(), 1u);

  testing_support::HeldCall<Account> refresh = api.meScript.hold();
  api.writeScript.answer(resultOf("Bye."));
  host.open(openArguments("bye"));
  loop.runUntilIdle();
  // The refresh is still unanswered while the card has opened and its text has been sent, so the
  // second opening can't have waited for it.
  EXPECT_TRUE(refresh.waiting());
  EXPECT_EQ(popup->openCount(), 2u);
  EXPECT_EQ(api.writes.size(), 2u);
  // Answered so that no call is left waiting at the end of the test.
  refresh.answer(Account{.name = "Ada", .email = "ada@example.com"});
  loop.runUntilIdle();
}

// Without a sign-in the captured text is loaded into the card, but the status stays idle and no
// write is made.
TEST_F(PopupControllerTest, ShowsACapturedTextWithoutSendingItWhenSignedOut) {
  open(openArguments("private words"));
  EXPECT_EQ(account.status(), AccountStatus::signedOut);
  ASSERT_TRUE(popup->request());
  EXPECT_EQ(popup->request()->status, PopupStatus::captured);
  EXPECT_EQ(popup->writing().input().text, "private words");
  EXPECT_EQ(popup->writing().status(), WritingStatus::idle);
  EXPECT_TRUE(api.writes.empty());

  Task<void> signingIn = popup->openSettings();
  finishTask(signingIn);
  EXPECT_FALSE(popup->request());
  // Going to the settings closes the card with this one call: no "dismiss" goes with it, and there
  // was no suggestion to record.
  EXPECT_EQ(host.methods(), std::vector<std::string>{"openSettings"});
}

// Any status other than "captured" means the text isn't to be trusted as the user's, so it is left
// out of the input even when the host sends some. The empty word and an unknown one both become
// PopupStatus::empty.
TEST_F(PopupControllerTest, ShowsCaptureProblemsWithoutLoadingOrSendingTheirText) {
  storeSignIn();
  const struct {
    const char* status;
    PopupStatus expected;
  } cases[] = {
      {"emptyField", PopupStatus::emptyField},     {"empty", PopupStatus::empty},
      {"notText", PopupStatus::notText},           {"clipboard", PopupStatus::clipboard},
      {"focusChanged", PopupStatus::focusChanged}, {"", PopupStatus::empty},
      {"somethingNew", PopupStatus::empty},
  };
  for (const auto& c : cases) {
    open(openArguments("text that came along", c.status));
    ASSERT_TRUE(popup->request()) << c.status;
    EXPECT_EQ(popup->request()->status, c.expected) << c.status;
    EXPECT_EQ(popup->writing().input().text, "") << c.status;
  }
  EXPECT_TRUE(api.writes.empty());

  // Captured text that cannot be sent is shown but not sent either.
  open(openArguments(" \n\t "));
  // Blank text counts as captured and is loaded, but it is blocked by the same message as an empty
  // input.
  EXPECT_EQ(popup->writing().blockedReason(), kEmptyInputMessage);
  EXPECT_TRUE(api.writes.empty());
}

// A call without a map is dropped before any reload, though the host still gets its empty success.
// A map is always taken as an opening, however little of it can be used.
TEST_F(PopupControllerTest, IgnoresOpenArgumentsThatAreNotAMap) {
  storeSignIn();
  for (const EncodableValue& arguments : {EncodableValue(), EncodableValue("captured"), EncodableValue(7),
                                          EncodableValue(EncodableList{EncodableValue("text")})}) {
    host.open(arguments);
  }
  loop.runUntilIdle();
  EXPECT_FALSE(popup->request());
  EXPECT_EQ(popup->openCount(), 0u);
  EXPECT_TRUE(credentials.callsOf("read").empty()) << "nothing was reloaded for them";
  ASSERT_EQ(host.appReplies().size(), 4u);
  for (const MethodResult& reply : host.appReplies()) EXPECT_EQ(reply, MethodResult::success());

  // A map with values of the wrong kinds opens an empty card.
  open(mapOf({{"text", 12}, {"status", true}, {"appName", EncodableValue()}, {"selectedAll", "yes"}}));
  ASSERT_TRUE(popup->request());
  // Each value has the wrong kind and falls back to its default, so the request equals one built
  // from nothing.
  EXPECT_EQ(*popup->request(), PopupRequest{});
  EXPECT_TRUE(api.writes.empty());
}

// A retry repeats the last tool, not the default one, and sends the same text again as a new
// write.
TEST_F(PopupControllerTest, RetriesTheLastToolWithItsAbout) {
  storeSignIn();
  api.writeScript.fail(networkError());
  open(openArguments("Are you coming?"));
  ASSERT_EQ(popup->writing().status(), WritingStatus::error);
  api.writeScript.answer(resultOf("Will you come?"));
  Task<void> retrying = popup->retry();
  finishTask(retrying);
  ASSERT_EQ(api.writes.size(), 2u);
  EXPECT_EQ(api.writes[1].action, WritingAction::rewrite);
  EXPECT_EQ(popup->writing().status(), WritingStatus::success);

  api.writeScript.fail(networkError());
  runTool(WritingAction::smartReply, "  say yes  ");
  // The words are kept as typed, outer spaces included, and the retry sends them on unchanged.
  EXPECT_EQ(popup->about(), "  say yes  ");
  api.writeScript.answer(resultOf("Yes, I'll be there."));
  Task<void> again = popup->retry();
  finishTask(again);
  // Four writes: two failed runs and the retry of each.
  ASSERT_EQ(api.writes.size(), 4u);
  EXPECT_EQ(api.writes[3].action, WritingAction::smartReply);
  ASSERT_TRUE(api.writes[3].options);
  EXPECT_EQ(api.writes[3].options->about, "  say yes  ");
}

// A translate run drops the words meant for a smart reply, both from the controller and from the
// options sent. The language goes into the settings as well as into the write.
TEST_F(PopupControllerTest, RunKeepsAboutForSmartReplyOnlyAndTakesToneAndLanguage) {
  openWithResult("Guten Tag", resultOf("Good day"));
  api.writeScript.answer(resultOf("Bonjour"));
  runTool(WritingAction::translate, "ignored", "French");
  EXPECT_EQ(popup->about(), std::nullopt);
  EXPECT_EQ(settings.translateLanguage(), "French");
  EXPECT_EQ(api.writes.back().language, "French");
  EXPECT_FALSE(api.writes.back().options);
  // The tool that was just run becomes the default, although the saved settings never named one.
  EXPECT_EQ(popup->defaultAction(), WritingAction::translate);

  api.writeScript.answer(resultOf("Hi!"));
  runTool(WritingAction::adjustTone, std::nullopt, std::nullopt, Tone::casual);
  EXPECT_EQ(api.writes.back().tone, Tone::casual);
  EXPECT_EQ(popup->writing().tone(), Tone::casual);
  EXPECT_EQ(popup->action(), WritingAction::adjustTone);
}

// What goes over is the original text, not the suggestion. The card closes without an entry, even
// though a suggestion was on show and history is on.
TEST_F(PopupControllerTest, ContinuesInTheMainWindowWithTheUsersText) {
  openWithResult("my own words", resultOf("My own words."));
  Task<void> opening = popup->openInTolvik();
  finishTask(opening);
  ASSERT_EQ(host.callsOf("openInTolvik").size(), 1u);
  EXPECT_EQ(host.callsOf("openInTolvik")[0].arguments, mapOf({{"text", "my own words"}}));
  EXPECT_FALSE(popup->request());
  EXPECT_TRUE(host.callsOf("history").empty());
}

// White space around the text is ignored in the comparison: "  All good here.\n" and "All good
// here." count as the same, while one added word does not.
TEST_F(PopupControllerTest, TellsAnUnchangedResultFromAChangedOne) {
  openWithResult("  All good here.\n", resultOf("All good here."));
  EXPECT_TRUE(popup->unchanged());
  api.writeScript.answer(resultOf("All is good here."));
  runTool(WritingAction::rewrite);
  EXPECT_FALSE(popup->unchanged());
}

// Someone who listens to the controller alone must also hear of changes made directly in the
// writing state or the account.
TEST_F(PopupControllerTest, PassesOnChangesOfTheWritingStateAndTheAccount) {
  int notified = 0;
  Subscription listening = popup->addListener([&] { ++notified; });
  popup->writing().setTone(Tone::empathetic);
  EXPECT_GT(notified, 0);
  // Reset so that the second check can't be met by the tone change above.
  notified = 0;
  Task<void> loading = account.load();
  finishTask(loading);
  EXPECT_GT(notified, 0);
}

// Two things are waiting when the controller goes away: the host's answer to an accept and the
// reading of the sign-in for a new opening. Neither may go on to record or send anything once it
// resumes.
TEST_F(PopupControllerTest, LeavesAGoneControllerAloneWhenItsWaitsEnd) {
  openWithResult("draft", resultOf("Final."));
  host.hold("accept");
  spawn(popup->accept());
  loop.runUntilIdle();
  credentials.hold("read");
  host.open(openArguments("next"));
  loop.runUntilIdle();
  // Makes sure the opening has really stopped at the read before the controller is destroyed.
  ASSERT_EQ(credentials.heldCalls(), 1u);

  popup.reset();
  // With the profile ready as well, nothing but the controller's absence keeps the opening from
  // going further.
  api.meScript.answer(Account{.name = "Ada", .email = "ada@example.com"});
  host.release();
  credentials.release();
  loop.runUntilIdle();
  EXPECT_TRUE(host.callsOf("history").empty());
  // The one write is the automatic run of "draft"; the opening of "next" never sent its text.
  EXPECT_EQ(api.writes.size(), 1u);
}

}  // namespace
}  // namespace sorvane
