/*
 * Checks the lifetime rules of listeners, event streams and cancel tokens, all of which act
 * synchronously and need no loop. Adding a listener returns a Subscription whose reset ends the
 * listening, and the tests drop subscriptions, notifiers and requests at awkward moments while
 * counting the calls.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/cancel_token.h"
#include "base/notifier.h"

namespace sorvane {
namespace {

class Counter : public Notifier {
 public:
  void bump() { notifyListeners(); }
};

TEST(Notifier, SubscriptionEndsItsListenerEvenWhenItOutlivesTheNotifier) {
  auto counter = std::make_unique<Counter>();
  int calls = 0;
  Subscription sub = counter->addListener([&] { ++calls; });
  counter->bump();
  sub.reset();
  counter->bump();
  EXPECT_EQ(calls, 1);
  Subscription outliving = counter->addListener([&] { ++calls; });
  counter.reset();
  outliving.reset();  // must not touch the destroyed notifier
  EXPECT_EQ(calls, 1);
}

TEST(Notifier, ListenerRemovedDuringANotificationIsNotCalledAfterwards) {
  Counter counter;
  std::vector<int> calls;
  // Declared ahead of first so that the first listener can reset it. That happens during the first
  // bump, before the second listener's turn, and the reset in the second bump acts on an already
  // empty subscription.
  Subscription second;
  Subscription first = counter.addListener([&] {
    calls.push_back(1);
    second.reset();
  });
  second = counter.addListener([&] { calls.push_back(2); });
  counter.bump();
  counter.bump();
  EXPECT_EQ(calls, (std::vector<int>{1, 1}));
}

TEST(Notifier, NeverNotifiesAfterDisposeAndRefusesNewListeners) {
  Counter counter;
  int calls = 0;
  Subscription sub = counter.addListener([&] {
    ++calls;
    // Disposing in the middle of a notification also silences the listeners still to come, so
    // calls stays at 1 across both bumps.
    counter.dispose();
  });
  Subscription other = counter.addListener([&] { ++calls; });
  counter.bump();
  counter.bump();
  EXPECT_EQ(calls, 1);
  // A refused listener yields a Subscription that tests false.
  EXPECT_FALSE(counter.addListener([&] { ++calls; }));
  EXPECT_TRUE(counter.isDisposed());
}

TEST(EventStream, ListenersSeeEventsEmittedAfterSubscribing) {
  EventStream<int> stream;
  std::vector<int> seen;
  stream.emit(1);
  Subscription sub = stream.listen([&](const int& v) { seen.push_back(v); });
  stream.emit(2);
  stream.close();
  stream.emit(3);
  EXPECT_EQ(seen, std::vector<int>{2});
}

TEST(CancelToken, CancelAbortsTheRequestInFlightOnceAndStaysCancelled) {
  CancelToken token;
  int aborts = 0;
  token.setRequest([&] { ++aborts; });
  EXPECT_TRUE(token.hasRequest());
  token.cancel();
  token.cancel();
  EXPECT_TRUE(token.cancelled());
  EXPECT_FALSE(token.hasRequest());
  EXPECT_EQ(aborts, 1);

  CancelToken finished;
  finished.setRequest([&] { ++aborts; });
  // Once the request is cleared, cancel() has nothing to abort but still marks the token as
  // cancelled.
  finished.clearRequest();
  finished.cancel();
  EXPECT_EQ(aborts, 1);
  EXPECT_TRUE(finished.cancelled());
}

}  // namespace
}  // namespace sorvane
