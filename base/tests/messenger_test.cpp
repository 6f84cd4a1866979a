/*
 * Checks a pair of in-process message endpoints and the method channels built on them, driven by a
 * loop that the tests advance by hand. One side sends bytes on a named channel, the handler on the
 * other side gets them with a reply object, and the answer travels back to the sender's callback.
 * Both legs are queued on the loop, so the tests send first, call runUntilIdle and then look at
 * what was recorded. The method channel tests add encoding on top: a call becomes bytes, the
 * handler answers through a sink, and the caller receives a MethodResult.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/binary_messenger.h"
#include "base/method_channel.h"
#include "base/testing/test_loop.h"

namespace sorvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

class MessengerTest : public testing::Test {
 protected:
  // Sends from `from` and records every reply it gets.
  std::vector<Bytes>& sendRecording(BinaryMessenger& from, std::string_view channel, Bytes message) {
    // One list per send tells "no reply yet" (an empty list) from "an empty reply" (a list holding
    // one empty Bytes), and a second reply would show up as an extra element.
    auto& replies = replies_.emplace_back();
    from.send(channel, std::move(message), [&replies](Bytes reply) { replies.push_back(std::move(reply)); });
    return replies;
  }

  // Must stay above messenger, whose initializer uses it and which has to be destroyed first.
  TestLoop loop;
  InProcessMessenger messenger{loop};

 private:
  // A deque because emplace_back leaves references to its existing elements valid. The callbacks
  // and the tests hold such references across later sends, which a growing vector would
  // invalidate.
  std::deque<std::vector<Bytes>> replies_;
};

TEST_F(MessengerTest, RunsHandlerAndReplyLaterOnTheLoopNeverInsideTheCaller) {
  std::vector<std::string> events;
  // True only while the handler body runs, so the check in the reply callback fails if reply()
  // ever calls the sender straight from inside the handler.
  bool inHandler = false;
  messenger.host().setMessageHandler("c", [&](Bytes message, BinaryReply reply) {
    inHandler = true;
    events.push_back("handled " + std::string(message.begin(), message.end()));
    reply(Bytes{'o', 'k'});
    inHandler = false;
  });
  messenger.app().send("c", Bytes{'h', 'i'}, [&](Bytes reply) {
    EXPECT_FALSE(inHandler);
    events.push_back("replied " + std::string(reply.begin(), reply.end()));
  });
  events.push_back("sent");
  // Nothing but the sender's own entry may exist before the loop runs, which proves that send()
  // only queues.
  EXPECT_EQ(events, std::vector<std::string>{"sent"});
  loop.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"sent", "handled hi", "replied ok"}));
}

// Both sides register under the same name and answer with different letters, so each reply shows
// which handler produced it. The app must get 'H' and the host 'A', and the handlers run in the
// order of the sends.
TEST_F(MessengerTest, DeliversToTheOtherSideInBothDirections) {
  std::vector<std::string> seen;
  messenger.app().setMessageHandler("c", [&](Bytes, BinaryReply reply) {
    seen.push_back("app");
    reply(Bytes{'A'});
  });
  messenger.host().setMessageHandler("c", [&](Bytes, BinaryReply reply) {
    seen.push_back("host");
    reply(Bytes{'H'});
  });
  std::vector<Bytes>& fromApp = sendRecording(messenger.app(), "c", {});
  std::vector<Bytes>& fromHost = sendRecording(messenger.host(), "c", {});
  loop.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"host", "app"}));
  EXPECT_EQ(fromApp, std::vector<Bytes>{Bytes{'H'}});
  EXPECT_EQ(fromHost, std::vector<Bytes>{Bytes{'A'}});
}

// Three ways to find no receiver: a name nobody registered, a handler that exists only on the
// sender's own side, and one removed with nullptr. The handlers would answer {1}, so an empty
// reply cannot have come from them.
TEST_F(MessengerTest, AnswersEmptyWithoutHandlerAfterUnregisterAndOnOwnSide) {
  messenger.app().setMessageHandler("own", [](Bytes, BinaryReply reply) { reply(Bytes{1}); });
  messenger.host().setMessageHandler("gone", [](Bytes, BinaryReply reply) { reply(Bytes{1}); });
  messenger.host().setMessageHandler("gone", nullptr);
  std::vector<Bytes>& none = sendRecording(messenger.app(), "none", {1});
  std::vector<Bytes>& own = sendRecording(messenger.app(), "own", {1});
  std::vector<Bytes>& gone = sendRecording(messenger.app(), "gone", {1});
  EXPECT_TRUE(none.empty());
  loop.runUntilIdle();
  EXPECT_EQ(none, std::vector<Bytes>{Bytes{}});
  EXPECT_EQ(own, std::vector<Bytes>{Bytes{}});
  EXPECT_EQ(gone, std::vector<Bytes>{Bytes{}});
}

// A reply object answers once at most, and answers empty by itself when its last copy goes away
// unused. "drop" covers the automatic answer, "twice" shows that the first of two calls wins, and
// "keep" holds the answer back beyond the handler's return.
TEST_F(MessengerTest, RepliesExactlyOnceWhetherDroppedKeptOrCalledTwice) {
  BinaryReply kept;
  messenger.host().setMessageHandler("drop", [](Bytes, BinaryReply) {});
  messenger.host().setMessageHandler("twice", [](Bytes, BinaryReply reply) {
    reply(Bytes{1});
    reply(Bytes{2});
  });
  messenger.host().setMessageHandler("keep", [&](Bytes, BinaryReply reply) { kept = std::move(reply); });
  std::vector<Bytes>& dropped = sendRecording(messenger.app(), "drop", {});
  std::vector<Bytes>& twice = sendRecording(messenger.app(), "twice", {});
  std::vector<Bytes>& later = sendRecording(messenger.app(), "keep", {});
  loop.runUntilIdle();
  EXPECT_EQ(dropped, std::vector<Bytes>{Bytes{}});
  EXPECT_EQ(twice, std::vector<Bytes>{Bytes{1}});
  EXPECT_TRUE(later.empty());

  BinaryReply copy = kept;
  // Dropping one of two copies must not trigger the automatic empty answer, since the other can
  // still be called.
  kept = nullptr;
  loop.runUntilIdle();
  EXPECT_TRUE(later.empty()) << "a copy of the reply is still alive";
  copy(Bytes{3});
  // The last copy goes away after it has answered. The list must still hold just {3}, with no
  // empty reply behind it.
  copy = nullptr;
  loop.runUntilIdle();
  EXPECT_EQ(later, std::vector<Bytes>{Bytes{3}});
}

// The handler removes itself and then still uses its reply argument, so the running function has
// to survive its own removal. Both messages are queued before the loop runs, yet the second is
// answered empty: the handler is looked up on delivery, not on sending.
TEST_F(MessengerTest, HandlerMayReplaceItselfWhileRunning) {
  int calls = 0;
  messenger.host().setMessageHandler("c", [&](Bytes, BinaryReply reply) {
    ++calls;
    messenger.host().setMessageHandler("c", nullptr);
    reply(Bytes{7});
  });
  std::vector<Bytes>& first = sendRecording(messenger.app(), "c", {});
  std::vector<Bytes>& second = sendRecording(messenger.app(), "c", {});
  loop.runUntilIdle();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(first, std::vector<Bytes>{Bytes{7}});
  EXPECT_EQ(second, std::vector<Bytes>{Bytes{}});
}

TEST_F(MessengerTest, ReportsAThrowingHandlerAndAnswersEmpty) {
  std::vector<std::string> reported;
  // The hook is global and captures a local by reference, so the previous one is put back before
  // the checks and before that local goes out of scope.
  UnhandledTaskFailure previous = setUnhandledTaskFailureHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      reported.push_back(ex.what());
    }
  });
  // The exception leaves the handler before any answer is given. The sender still gets its empty
  // reply, and the failure goes to the hook instead of out of runUntilIdle.
  messenger.host().setMessageHandler("c", [](Bytes, BinaryReply) { throw std::runtime_error("boom"); });
  std::vector<Bytes>& replies = sendRecording(messenger.app(), "c", {});
  loop.runUntilIdle();
  setUnhandledTaskFailureHandler(previous);
  EXPECT_EQ(reported, std::vector<std::string>{"boom"});
  EXPECT_EQ(replies, std::vector<Bytes>{Bytes{}});
}

// Leaves two pieces of work open at destruction: a reply kept from the first message and a second
// message still in the queue. The messenger is held by pointer so that it can be destroyed before
// the loop.
TEST(InProcessMessenger, DropsPendingWorkOnceDestroyed) {
  TestLoop loop;
  auto messenger = std::make_unique<InProcessMessenger>(loop);
  bool handled = false;
  bool replied = false;
  BinaryReply kept;
  messenger->host().setMessageHandler("c", [&](Bytes, BinaryReply reply) {
    handled = true;
    kept = std::move(reply);
  });
  messenger->app().send("c", {}, [&](Bytes) { replied = true; });
  loop.runUntilIdle();
  ASSERT_TRUE(handled);
  messenger->app().send("c", {}, [&](Bytes) { replied = true; });
  // Cleared after the first delivery, so a true value at the end could only come from the second
  // message.
  handled = false;
  messenger.reset();
  // Calling a kept reply after the messenger is gone must be harmless and must not reach the
  // sender's callback.
  kept(Bytes{1});
  loop.runUntilIdle();
  EXPECT_FALSE(handled);
  EXPECT_FALSE(replied);
}

// Puts one channel on each side under the same name, which is what connects them: a call on app
// reaches the handler set on host, and the other way round.
class MethodChannelTest : public testing::Test {
 protected:
  // Awaits channel.call() inside a coroutine and keeps the outcome.
  std::optional<MethodResult> callAndWait(MethodChannel& channel, std::string method, EncodableValue arguments) {
    std::optional<MethodResult> outcome;
    // The closure needs a name that lives as long as the coroutine, because the coroutine body
    // reaches its captures through the closure object.
    auto caller = [&]() -> Task<void> { outcome = co_await channel.call(std::move(method), std::move(arguments)); };
    // The task runs at once up to its first suspension, so the call is already sent here while its
    // outcome must still be missing.
    Task<void> task = caller();
    EXPECT_FALSE(outcome.has_value()) << "the call completed inside the caller";
    loop.runUntilIdle();
    EXPECT_TRUE(task.done());
    return outcome;
  }

  TestLoop loop;
  InProcessMessenger messenger{loop};
  MethodChannel host{"tolvik/test", messenger.host()};
  MethodChannel app{"tolvik/test", messenger.app()};
};

TEST_F(MethodChannelTest, CarriesSuccessErrorAndNotImplemented) {
  std::unique_ptr<MethodResultSink> parked;
  // Picks a kind of answer by method name, so each call below exercises one path through the sink.
  host.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResultSink> result) {
    if (call.method == "add") {
      // The test sends a as a 32-bit and b as a 64-bit integer. asInt64 reads both widths, giving
      // 2 + 40 = 42 as a 64-bit result.
      const std::optional<std::int64_t> a = call.arguments.find("a")->asInt64();
      const std::optional<std::int64_t> b = call.arguments.find("b")->asInt64();
      result->success(std::int64_t{*a + *b});
    } else if (call.method == "fail") {
      result->error("invalid_slot", "Unknown credential slot.", EncodableMap{{"slot", call.arguments}});
    } else if (call.method == "failBare") {
      result->error("read_failed");
    } else if (call.method == "later") {
      parked = std::move(result);
    } else if (call.method == "refuse") {
      result->notImplemented();
    }
    // Any other method drops its sink unanswered.
  });

  EXPECT_EQ(callAndWait(app, "add", EncodableMap{{"a", std::int32_t{2}}, {"b", std::int64_t{40}}}),
            MethodResult::success(std::int64_t{42}));
  EXPECT_EQ(callAndWait(app, "fail", "x"),
            MethodResult::error("invalid_slot", "Unknown credential slot.", EncodableMap{{"slot", "x"}}));
  std::optional<MethodResult> bare = callAndWait(app, "failBare", nullptr);
  ASSERT_TRUE(bare && bare->isError());
  EXPECT_EQ(bare->errorCode(), "read_failed");
  // An omitted message arrives as absent, whereas omitted details arrive as a null value.
  EXPECT_EQ(bare->errorMessage(), std::nullopt);
  EXPECT_TRUE(bare->errorDetails().isNull());
  EXPECT_EQ(callAndWait(app, "refuse", nullptr), MethodResult::notImplemented());
  // A sink dropped unanswered gives the caller the same result as an explicit notImplemented().
  EXPECT_EQ(callAndWait(app, "unknown", nullptr), MethodResult::notImplemented());

  std::optional<MethodResult> later;
  // Uses the callback form rather than callAndWait, which expects the call to be finished after
  // one run of the loop.
  app.invokeMethod("later", nullptr, [&](MethodResult r) { later = std::move(r); });
  loop.runUntilIdle();
  ASSERT_NE(parked, nullptr);
  EXPECT_FALSE(later.has_value());
  parked->success("done");
  // Neither a second answer nor the destruction of the answered sink may replace the first result.
  parked->success("ignored");
  parked.reset();
  loop.runUntilIdle();
  EXPECT_EQ(later, MethodResult::success("done"));

  // The handler must be removed before this call, since its add branch reads a and b from a map
  // and the arguments here are null.
  host.setMethodCallHandler(nullptr);
  EXPECT_EQ(callAndWait(app, "add", nullptr), MethodResult::notImplemented());
}

TEST_F(MethodChannelTest, CallsFromHostToApp) {
  app.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResultSink> result) {
    // Echoes the method name and the arguments, so a single comparison shows that both crossed
    // intact.
    result->success(EncodableList{call.method, call.arguments});
  });
  EXPECT_EQ(callAndWait(host, "onShortcut", 1.5), MethodResult::success(EncodableList{"onShortcut", 1.5}));
  // Fire and forget: nobody waits, the handler still runs.
  std::vector<std::string> received;
  app.setMethodCallHandler(
      [&](const MethodCall& call, std::unique_ptr<MethodResultSink>) { received.push_back(call.method); });
  host.invokeMethod("closed", nullptr);
  loop.runUntilIdle();
  EXPECT_EQ(received, std::vector<std::string>{"closed"});
}

TEST_F(MethodChannelTest, AnswersUndecodableCallsAndReportsUndecodableReplies) {
  bool handlerRan = false;
  host.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResultSink>) { handlerRan = true; });
  std::optional<Bytes> reply;
  // Sending raw bytes on the channel's name bypasses the encoder of app. The host channel cannot
  // decode them, so it answers with an error envelope itself and leaves its handler alone.
  messenger.app().send("tolvik/test", Bytes{0x07, 0x05, 'x'}, [&](Bytes r) { reply = std::move(r); });
  loop.runUntilIdle();
  EXPECT_FALSE(handlerRan);
  ASSERT_TRUE(reply.has_value());
  DecodeResult<MethodResult> decoded = decodeEnvelope(*reply);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->errorCode(), "decode");

  // Answers in place of the host channel with bytes that are no valid envelope. The caller must
  // get a "decode" error as its result instead of waiting forever.
  messenger.host().setMessageHandler("tolvik/test", [](Bytes, BinaryReply r) { r(Bytes{0x02, 0x00}); });
  std::optional<MethodResult> garbled = callAndWait(app, "m", nullptr);
  ASSERT_TRUE(garbled && garbled->isError());
  EXPECT_EQ(garbled->errorCode(), "decode");
  ASSERT_TRUE(garbled->errorMessage().has_value());
  EXPECT_FALSE(garbled->errorMessage()->empty());
}

}  // namespace
}  // namespace sorvane
