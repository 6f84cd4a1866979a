/*
 * Checks that wiping a channel value clears its contents in place, and that calls with sensitive
 * arguments pass through a handler and back. The channel tests run both ends in one process: a
 * handler is set on the host's messenger, then AppSide calls the same channel name over the shared
 * loop and returns the decoded answer.
 */
#include "base/sensitive_call.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/tests/channel_test_support.h"

namespace sorvane {
namespace {

using host_testing::AppSide;
using host_testing::args;

TEST(WipeValue, ZeroesEveryStringAndArrayAtAnyDepthAndKeepsTheKeys) {
  EncodableValue value = args({{"key", "secret"},
                               {"data", std::vector<std::uint8_t>{1, 2, 3}},
                               {"ints", std::vector<std::int32_t>{7}},
                               {"nested", EncodableList{EncodableValue("inner"), args({{"deep", "deeper"}})}},
                               {"flag", true}});
  wipeValue(value);
  // Taken after the wipe: five entries and lookups by name prove that the keys stay, also in the
  // nested map. The bool is not wiped.
  const EncodableMap& map = *value.asMap();
  EXPECT_EQ(map.size(), 5u);
  EXPECT_EQ(*value.find("key")->asString(), "");
  EXPECT_TRUE(value.find("data")->asBytes()->empty());
  EXPECT_TRUE(value.find("ints")->asInt32List()->empty());
  const EncodableList& nested = *value.find("nested")->asList();
  EXPECT_EQ(*nested[0].asString(), "");
  EXPECT_EQ(*nested[1].find("deep")->asString(), "");
  EXPECT_EQ(value.find("flag")->asBool(), true);
}

TEST(SensitiveCallHandler, HandsTheDecodedCallToTheHandlerAndDeliversItsAnswer) {
  TestLoop loop;
  InProcessMessenger messenger(loop);
  std::string seenMethod, seenKey;
  setSensitiveCallHandler(messenger.host(), "tolvik/probe", [&](MethodCall& call, MethodResultSink& result) {
    seenMethod = call.method;
    // Copied into the test's own string, since the call is only lent to the handler and its
    // arguments cannot be relied on afterwards.
    seenKey = *call.arguments.find("key")->asString();
    result.error("nope", std::string("refused"), EncodableValue("5"));
  });
  AppSide app(loop, messenger, "tolvik/probe");
  MethodResult result = app.call("store", args({{"key", "hunter2"}}));
  EXPECT_EQ(seenMethod, "store");
  EXPECT_EQ(seenKey, "hunter2");
  EXPECT_EQ(result, MethodResult::error("nope", std::string("refused"), EncodableValue("5")));
}

TEST(SensitiveCallHandler, AnswersNotImplementedWhenTheHandlerDoesNotAnswer) {
  TestLoop loop;
  InProcessMessenger messenger(loop);
  // Returning without touching the sink must still produce an answer, or the caller would wait for
  // nothing.
  setSensitiveCallHandler(messenger.host(), "tolvik/probe", [](MethodCall&, MethodResultSink&) {});
  AppSide app(loop, messenger, "tolvik/probe");
  EXPECT_TRUE(app.call("anything").isNotImplemented());
}

TEST(SensitiveCallHandler, AnEmptyHandlerRemovesTheChannel) {
  TestLoop loop;
  InProcessMessenger messenger(loop);
  setSensitiveCallHandler(messenger.host(), "tolvik/probe",
                          [](MethodCall&, MethodResultSink& result) { result.success(EncodableValue(1)); });
  // The handler set before would answer 1, so notImplemented proves that nullptr took it away.
  setSensitiveCallHandler(messenger.host(), "tolvik/probe", nullptr);
  AppSide app(loop, messenger, "tolvik/probe");
  EXPECT_TRUE(app.call("anything").isNotImplemented());
}

}  // namespace
}  // namespace sorvane
