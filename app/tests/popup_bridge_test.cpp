/*
 * Checks the messages between the popup process and its host in both directions: how an "open" and
 * an accept reply are read, and which name and arguments an outgoing call carries. The channel
 * tests join a ChannelPopupBridge to a PopupTestHost over an in-process messenger. Outgoing calls
 * begin as tasks, are driven by the loop and are then compared with what the host recorded;
 * incoming ones are sent by the host and seen through the bridge's request and close streams. The
 * two table tests of the readers need neither loop nor channel.
 */
#include "app/services/popup_bridge.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/tests/popup_test_host.h"
#include "base/binary_messenger.h"
#include "base/testing/test_loop.h"

namespace sorvane {

// GoogleTest finds PrintTo through the argument's namespace, and that lookup does not reach into
// an anonymous namespace, so both overloads stay out here. A failed comparison then prints the
// member's name.
void PrintTo(PopupStatus status, std::ostream* os) { *os << memberName(status); }
void PrintTo(ReplaceOutcome outcome, std::ostream* os) { *os << memberName(outcome); }

namespace {

using testing_support::PopupTestHost;

// Assigning through the key means that a repeated key keeps its last value.
EncodableValue mapOf(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
  EncodableMap map;
  for (const auto& [key, value] : entries) map[EncodableValue(key)] = value;
  return EncodableValue(std::move(map));
}

// Drives the loop before taking the result. An exception held by the task comes out of
// await_resume, which is how the tests below see a PopupBridgeException.
template <class T>
T finish(TestLoop& loop, Task<T>& task) {
  loop.runUntilIdle();
  // A call that is still waiting becomes a test failure here; without this check the result would
  // be taken from a task that has none yet.
  if (!task.done()) throw std::runtime_error("the call did not finish");
  return task.await_resume();
}

// The members are built from top to bottom and destroyed in reverse, so the bridge and the host
// are gone before the messenger they are attached to, and the loop goes last.
class ChannelPopupBridgeTest : public testing::Test {
 protected:
  TestLoop loop;
  InProcessMessenger messenger{loop};
  PopupTestHost host{messenger.host()};
  ChannelPopupBridge bridge{messenger.app()};
};

// An unknown key value does not reject a request: the field falls back and the rest is still read.
// Names are compared exactly, so "Captured" gives PopupStatus::empty where "captured" gives
// PopupStatus::captured, and the number 1 does not count as true for selectedAll.
TEST(PopupRequest, ReadsEachKeyByItsRuleAndDefaultsTheRest) {
  struct Case {
    const char* what;
    EncodableValue arguments;
    PopupRequest expected;
  };
  const Case cases[] = {
      {"a whole request",
       mapOf({{"text", "Hi there"},
              {"appName", "Mail"},
              {"status", "captured"},
              {"selection", true},
              {"via", "shortcut"},
              {"selectedAll", true}}),
       {"Hi there", "Mail", PopupStatus::captured, true, true, true}},
      {"an empty map", EncodableValue(EncodableMap{}), {}},
      {"every status by its exact name", mapOf({{"status", "emptyField"}}), {.status = PopupStatus::emptyField}},
      {"notText", mapOf({{"status", "notText"}}), {.status = PopupStatus::notText}},
      {"clipboard", mapOf({{"status", "clipboard"}}), {.status = PopupStatus::clipboard}},
      {"focusChanged", mapOf({{"status", "focusChanged"}}), {.status = PopupStatus::focusChanged}},
      {"an unknown status", mapOf({{"status", "surprise"}}), {.status = PopupStatus::empty}},
      {"a status in another case", mapOf({{"status", "Captured"}}), {.status = PopupStatus::empty}},
      {"a status that is not text", mapOf({{"status", 1}}), {.status = PopupStatus::empty}},
      {"text and name of other kinds", mapOf({{"text", 42}, {"appName", true}}), {}},
      {"flags that are not the boolean true", mapOf({{"selection", "true"}, {"selectedAll", 1}, {"via", true}}), {}},
      {"flags that are false", mapOf({{"selection", false}, {"selectedAll", false}}), {}},
      {"the field button", mapOf({{"via", "button"}}), {.viaShortcut = false}},
      {"via in another case", mapOf({{"via", "Shortcut"}}), {.viaShortcut = false}},
  };
  for (const Case& c : cases) {
    std::optional<PopupRequest> read = PopupRequest::fromArguments(c.arguments);
    ASSERT_TRUE(read) << c.what;
    EXPECT_EQ(*read, c.expected) << c.what;
  }
  // Anything but a map gives no request at all, unlike the empty map above, which gives a default
  // one. A list that holds the word "text" is no exception.
  for (const EncodableValue& notAMap :
       {EncodableValue(), EncodableValue("captured"), EncodableValue(EncodableList{EncodableValue("text")})}) {
    EXPECT_FALSE(PopupRequest::fromArguments(notAMap));
  }
}

// The boolean true under "ok" decides first, so an error word beside it is ignored. Otherwise
// "gone", "focus" and "busy" have outcomes of their own, and everything else falls to
// clipboardBusy: {"ok": "true"} ends there because its value is text.
TEST(ReplaceOutcome, ReadsEveryReplyShapeOfTheHost) {
  struct Case {
    const char* what;
    EncodableValue reply;
    ReplaceOutcome expected;
  };
  const Case cases[] = {
      {"ok", mapOf({{"ok", true}}), ReplaceOutcome::replaced},
      {"ok wins over an error word", mapOf({{"ok", true}, {"error", "gone"}}), ReplaceOutcome::replaced},
      {"gone", mapOf({{"ok", false}, {"error", "gone"}}), ReplaceOutcome::appClosed},
      {"focus", mapOf({{"ok", false}, {"error", "focus"}}), ReplaceOutcome::couldNotFocus},
      {"busy", mapOf({{"ok", false}, {"error", "busy"}}), ReplaceOutcome::busy},
      {"another error word", mapOf({{"ok", false}, {"error", "clipboard"}}), ReplaceOutcome::clipboardBusy},
      {"an error word in another case", mapOf({{"ok", false}, {"error", "Gone"}}), ReplaceOutcome::clipboardBusy},
      {"an error that is not text", mapOf({{"ok", false}, {"error", 3}}), ReplaceOutcome::clipboardBusy},
      {"not ok without an error", mapOf({{"ok", false}}), ReplaceOutcome::clipboardBusy},
      {"ok as text", mapOf({{"ok", "true"}}), ReplaceOutcome::clipboardBusy},
      {"an empty map", EncodableValue(EncodableMap{}), ReplaceOutcome::clipboardBusy},
      {"no reply", EncodableValue(), ReplaceOutcome::clipboardBusy},
      {"a reply that is not a map", EncodableValue("ok"), ReplaceOutcome::clipboardBusy},
  };
  for (const Case& c : cases) EXPECT_EQ(replaceOutcomeOf(c.reply), c.expected) << c.what;
}

TEST_F(ChannelPopupBridgeTest, SendsEachCallWithItsArguments) {
  // One entry serves both the call and the expectation, so values that now() fills in are the same
  // on both sides.
  const HistoryEntry entry = HistoryEntry::now({
      .action = WritingAction::adjustTone,
      .tone = Tone::friendly,
      .original = "hey",
      .result = "Hello!",
      .appName = "Mail",
      .source = HistorySource::popup,
      .outcome = HistoryOutcome::dismissed,
  });
  struct Case {
    const char* method;
    // The call is kept as a function so that it starts inside the loop below, one case at a time.
    std::function<Task<void>()> call;
    EncodableValue arguments;
  };
  const Case cases[] = {
      {"ready", [&] { return bridge.ready(); }, EncodableValue()},
      {"show", [&] { return bridge.show(212.5, true); }, mapOf({{"height", 212.5}, {"dark", true}})},
      {"resize", [&] { return bridge.resize(180.0); }, mapOf({{"height", 180.0}})},
      {"dismiss", [&] { return bridge.dismiss(); }, EncodableValue()},
      {"openSettings", [&] { return bridge.openSettings(); }, EncodableValue()},
      {"openInTolvik", [&] { return bridge.openInTolvik("my text"); }, mapOf({{"text", "my text"}})},
      {"history", [&] { return bridge.history(entry); }, mapOf({{"entry", entry.toEncodable()}})},
  };
  for (const Case& c : cases) {
    Task<void> calling = c.call();
    EXPECT_NO_THROW(finish(loop, calling)) << c.method;
    // The host keeps the calls of all cases, so they are filtered by name; the count of one holds
    // because no method appears twice in the table.
    std::vector<PopupTestHost::Call> calls = host.callsOf(c.method);
    ASSERT_EQ(calls.size(), 1u) << c.method;
    EXPECT_EQ(calls[0].arguments, c.arguments) << c.method;
  }
  // The entry also has to survive the way back from its encoded form, which comparing the encoded
  // arguments alone would not show.
  ASSERT_EQ(host.historyEntries().size(), 1u);
  EXPECT_EQ(host.historyEntries()[0], entry);
}

TEST_F(ChannelPopupBridgeTest, AcceptSendsTheTextAndReadsTheReply) {
  Task<ReplaceOutcome> accepting = bridge.accept("Better text");
  EXPECT_EQ(finish(loop, accepting), ReplaceOutcome::replaced);
  ASSERT_EQ(host.callsOf("accept").size(), 1u);
  EXPECT_EQ(host.callsOf("accept")[0].arguments, mapOf({{"text", "Better text"}}));

  // The first accept got the test host's own answer, which reads as replaced. From here the reply
  // is {"ok": false, "error": "focus"}, and it arrives as an outcome, not as an exception.
  host.answer("accept", PopupTestHost::Answer::success(mapOf({{"ok", false}, {"error", "focus"}})));
  Task<ReplaceOutcome> refused = bridge.accept("Better text");
  EXPECT_EQ(finish(loop, refused), ReplaceOutcome::couldNotFocus);
}

// A host that does not handle the channel is not an error to the caller. Calls without a result
// just end, and accept has no reply to read, which gives clipboardBusy like the null reply in the
// table above.
TEST_F(ChannelPopupBridgeTest, YieldsNothingWhenTheHostHasNoHandler) {
  host.removeHandler();
  Task<void> ready = bridge.ready();
  EXPECT_NO_THROW(finish(loop, ready));
  Task<void> history = bridge.history(HistoryEntry::now({.original = "a", .result = "b"}));
  EXPECT_NO_THROW(finish(loop, history));
  Task<ReplaceOutcome> accepting = bridge.accept("text");
  EXPECT_EQ(finish(loop, accepting), ReplaceOutcome::clipboardBusy);
}

// An error reply, unlike an absent one, is thrown, and the exception carries the method name along
// with the host's code and message.
TEST_F(ChannelPopupBridgeTest, PassesAnErrorReplyToTheCaller) {
  host.answer("dismiss", PopupTestHost::Answer::failure("broken", "The window is gone."));
  Task<void> dismissing = bridge.dismiss();
  try {
    finish(loop, dismissing);
    // Reached when finish returns normally; without it the test would pass even if nothing was
    // thrown.
    FAIL() << "the error reply was swallowed";
  } catch (const PopupBridgeException& e) {
    EXPECT_EQ(e.method(), "dismiss");
    EXPECT_EQ(e.code(), "broken");
    EXPECT_EQ(e.message(), "The window is gone.");
  }

  host.answer("accept", PopupTestHost::Answer::failure("bad_args", "text is required"));
  Task<ReplaceOutcome> accepting = bridge.accept("text");
  EXPECT_THROW(finish(loop, accepting), PopupBridgeException);
}

// Five calls go in, but one request and one close come out: the two "open" calls without a map and
// the unknown method are dropped. All five are still answered with an empty success, so the host
// can't tell a dropped call by its reply.
TEST_F(ChannelPopupBridgeTest, DeliversOpenAndClosedAndAnswersEveryHostCallWithNoValue) {
  std::vector<PopupRequest> requests;
  int closes = 0;
  Subscription onRequest = bridge.requests().listen([&](const PopupRequest& r) { requests.push_back(r); });
  Subscription onClose = bridge.closes().listen([&](const PopupClosed&) { ++closes; });

  host.open(testing_support::openArguments("Some text", "captured", "Mail"));
  host.open(EncodableValue("not a map"));
  host.open(EncodableValue());
  host.closed();
  host.send("somethingElse", mapOf({{"text", "x"}}));
  loop.runUntilIdle();

  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text, "Some text");
  EXPECT_EQ(requests[0].appName, "Mail");
  EXPECT_EQ(requests[0].status, PopupStatus::captured);
  EXPECT_EQ(closes, 1);
  std::vector<MethodResult> replies = host.appReplies();
  ASSERT_EQ(replies.size(), 5u);
  for (const MethodResult& reply : replies) EXPECT_EQ(reply, MethodResult::success());
}

TEST_F(ChannelPopupBridgeTest, StopsAnsweringTheHostOnceDestroyed) {
  // The second bridge attaches to the same messenger end as the fixture's. Once it is destroyed
  // the fixture's bridge does not answer in its place, so the host gets notImplemented.
  std::optional<ChannelPopupBridge> second(std::in_place, messenger.app());
  second.reset();
  host.closed();
  loop.runUntilIdle();
  ASSERT_EQ(host.appReplies().size(), 1u);
  EXPECT_TRUE(host.appReplies()[0].isNotImplemented());
}

// Both calls are still open when the bridge and then the messenger go away. Their tasks must still
// finish, without touching either object: accept ends as clipboardBusy and dismiss ends quietly.
// The loop is declared first because it has to outlive them all.
TEST(ChannelPopupBridgeLifetime, EndsACallWithNoValueWhenTheMessengerGoesFirst) {
  TestLoop loop;
  auto messenger = std::make_unique<InProcessMessenger>(loop);
  auto bridge = std::make_unique<ChannelPopupBridge>(messenger->app());
  Task<ReplaceOutcome> accepting = bridge->accept("text");
  Task<void> dismissing = bridge->dismiss();
  bridge.reset();
  messenger.reset();
  EXPECT_EQ(finish(loop, accepting), ReplaceOutcome::clipboardBusy);
  EXPECT_NO_THROW(finish(loop, dismissing));
}

}  // namespace
}  // namespace sorvane
