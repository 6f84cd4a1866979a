// The credentials channel against a real Secret Service: with_keyring.sh runs
// this binary inside a private D-Bus session with its own keyring.

#include "linux/channels/credentials_channel.h"

#include <gtest/gtest.h>

#include <string>

#include "base/run_loop.h"
#include "linux/channels/secret_service.h"
#include "linux/tests/channel_test_support.h"

namespace sorvane {
namespace {

using linux_testing::AppSide;
using linux_testing::args;

// Joins the real channel and an AppSide through one messenger on one loop. Calls through `app`
// show what the app sees, while storedUnder and storeUnder go to the keyring directly, past the
// channel's slot names and its handling of older names.
class CredentialsChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test starts from an empty keyring as far as this channel goes.
    for (const char* target :
         {"Sorvane/Session", "Sorvane/OpenAIApiKey", "Nerimo/Session", "Nerimo/OpenAIApiKey", "Tolvik/OpenAIApiKey"}) {
      // Clearing must report ok for a target that holds nothing, as on a fresh keyring. A failure
      // here also keeps the test body from running.
      ASSERT_EQ(clearSecret(SecretItemKind::credential, target).status, SecretStatus::ok) << target;
    }
  }

  static std::string storedUnder(const char* target) {
    SecretLookup found = lookupSecret(SecretItemKind::credential, target);
    return found.outcome.status == SecretStatus::ok ? std::string(found.secret.view()) : std::string("<none>");
  }

  // ASSERT_EQ needs a function that returns void, and its failure leaves only this helper: the
  // calling test goes on.
  static void storeUnder(const char* target, std::string_view secret) {
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size());
    ASSERT_EQ(storeSecret(SecretItemKind::credential, target, "older edition", bytes).status, SecretStatus::ok);
  }

  // The order matters: each member is built from those above it and destroyed before them.
  RunLoop loop;
  InProcessMessenger messenger{loop};
  CredentialsChannel channel{messenger.host()};
  AppSide app{loop, messenger, kCredentialsChannelName};
};

TEST_F(CredentialsChannelTest, StoresReadsAndDeletesEachSlotOnItsOwn) {
  // `target` is the keyring name expected behind the slot, `other` the slot that must stay empty
  // meanwhile.
  struct Slot {
    const char* name;
    const char* target;
    const char* other;
  };
  for (const Slot& slot :
       {Slot{"session", "Sorvane/Session", "apiKey"}, Slot{"apiKey", "Sorvane/OpenAIApiKey", "session"}}) {
    SCOPED_TRACE(slot.name);
    // An empty slot is a success without a value, not an error.
    EXPECT_EQ(app.call("read", args({{"slot", slot.name}})), MethodResult::success());

    std::string secret = std::string("secret of ") + slot.name;
    EXPECT_EQ(app.call("write", args({{"slot", slot.name}, {"key", secret}})), MethodResult::success());
    EXPECT_EQ(app.call("read", args({{"slot", slot.name}})), MethodResult::success(secret));
    EXPECT_EQ(storedUnder(slot.target), secret);
    // In the second round this relies on the first having deleted its own secret.
    EXPECT_EQ(app.call("read", args({{"slot", slot.other}})), MethodResult::success());

    // A second write must replace the stored secret, so the next read finds only the new value.
    EXPECT_EQ(app.call("write", args({{"slot", slot.name}, {"key", "replaced"}})), MethodResult::success());
    EXPECT_EQ(app.call("read", args({{"slot", slot.name}})), MethodResult::success("replaced"));

    EXPECT_EQ(app.call("delete", args({{"slot", slot.name}})), MethodResult::success());
    EXPECT_EQ(app.call("read", args({{"slot", slot.name}})), MethodResult::success());
    // Deleting what is not there succeeds too.
    EXPECT_EQ(app.call("delete", args({{"slot", slot.name}})), MethodResult::success());
  }
}

// Covers both ways to leave the slot out: the write sends a map without "slot", the plain read and
// delete send no arguments at all.
TEST_F(CredentialsChannelTest, CallsWithoutSlotUseTheApiKeySlot) {
  EXPECT_EQ(app.call("write", args({{"key", "sk-without-slot"}})), MethodResult::success());
  EXPECT_EQ(app.call("read"), MethodResult::success("sk-without-slot"));
  EXPECT_EQ(app.call("read", args({{"slot", "apiKey"}})), MethodResult::success("sk-without-slot"));
  EXPECT_EQ(app.call("read", args({{"slot", "session"}})), MethodResult::success());
  EXPECT_EQ(app.call("delete"), MethodResult::success());
  EXPECT_EQ(storedUnder("Sorvane/OpenAIApiKey"), "<none>");
}

TEST_F(CredentialsChannelTest, KeepsTheSecretsBytesExactlyUpToTheLimit) {
  // The explicit length keeps all four bytes, since a plain C string would end at the NUL after
  // "a". The last byte, 0xff, never occurs in UTF-8, so the secret has to pass through as raw
  // bytes.
  std::string withNul("a\0b\xff", 4);
  EXPECT_EQ(app.call("write", args({{"slot", "session"}, {"key", withNul}})), MethodResult::success());
  EXPECT_EQ(app.call("read", args({{"slot", "session"}})), MethodResult::success(withNul));

  // 2560 bytes is the longest secret accepted; the test of bad arguments shows 2561 being refused.
  std::string longest(2560, 'k');
  longest.front() = 'x';
  EXPECT_EQ(app.call("write", args({{"slot", "session"}, {"key", longest}})), MethodResult::success());
  EXPECT_EQ(app.call("read", args({{"slot", "session"}})), MethodResult::success(longest));
}

TEST_F(CredentialsChannelTest, RefusesBadArgumentsWithTheirCodes) {
  const MethodResult invalidSlot = MethodResult::error("invalid_slot", std::string("Unknown credential slot."));
  const MethodResult invalidKey = MethodResult::error("invalid_key", std::string("The secret is missing or too long."));
  struct Case {
    const char* label;
    const char* method;
    EncodableValue arguments;
    // Refers to one of the two results above, which outlive the table.
    const MethodResult& expected;
  };
  // The slot is checked before the method and the key, so "list" with a bad slot gives
  // invalid_slot. A write without arguments falls back to the API key slot and therefore fails on
  // its key instead.
  const Case cases[] = {
      {"slot names compare exactly", "read", args({{"slot", "Session"}}), invalidSlot},
      {"slot that is not a string", "write", args({{"slot", 1}, {"key", "x"}}), invalidSlot},
      {"unknown slot", "delete", args({{"slot", "password"}}), invalidSlot},
      {"unknown slot beats unknown method", "list", args({{"slot", "Session"}}), invalidSlot},
      {"missing key", "write", args({{"slot", "session"}}), invalidKey},
      {"empty key", "write", args({{"slot", "session"}, {"key", ""}}), invalidKey},
      {"key that is not a string", "write", args({{"slot", "session"}, {"key", 42}}), invalidKey},
      {"key over 2560 bytes", "write", args({{"slot", "session"}, {"key", std::string(2561, 'k')}}), invalidKey},
      {"no arguments at all", "write", EncodableValue(), invalidKey},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app.call(c.method, c.arguments), c.expected) << c.label;
  }
  // A refused write must leave nothing behind in either slot.
  EXPECT_EQ(storedUnder("Sorvane/Session"), "<none>");
  EXPECT_EQ(storedUnder("Sorvane/OpenAIApiKey"), "<none>");
}

// Both calls have a usable slot, named or by default, so the method name alone decides. "Read"
// shows that method names compare with their case.
TEST_F(CredentialsChannelTest, AnswersUnknownMethodsAsNotImplemented) {
  EXPECT_EQ(app.call("list", args({{"slot", "session"}})), MethodResult::notImplemented());
  EXPECT_EQ(app.call("Read"), MethodResult::notImplemented());
}

// A read that finds nothing under the current name tries the older ones, stores what it finds
// under the current name and clears the old place.
TEST_F(CredentialsChannelTest, MovesTheFirstOlderSecretToTheCurrentName) {
  storeUnder("Tolvik/OpenAIApiKey", "from tolvik");
  EXPECT_EQ(app.call("read", args({{"slot", "apiKey"}})), MethodResult::success("from tolvik"));
  EXPECT_EQ(storedUnder("Sorvane/OpenAIApiKey"), "from tolvik");
  EXPECT_EQ(storedUnder("Tolvik/OpenAIApiKey"), "<none>");

  // Empties the current name first, as otherwise the next read would answer from it and never
  // reach the older ones.
  ASSERT_EQ(app.call("delete", args({{"slot", "apiKey"}})), MethodResult::success());
  storeUnder("Nerimo/OpenAIApiKey", "from nerimo");
  storeUnder("Tolvik/OpenAIApiKey", "from tolvik");
  // "Tolvik" was stored last, yet "Nerimo" answers: the most recent write does not decide. Only
  // the secret that was found moves, and the other stays where it was.
  EXPECT_EQ(app.call("read", args({{"slot", "apiKey"}})), MethodResult::success("from nerimo"));
  EXPECT_EQ(storedUnder("Nerimo/OpenAIApiKey"), "<none>");
  EXPECT_EQ(storedUnder("Tolvik/OpenAIApiKey"), "from tolvik");

  // A current secret wins over an older one, which stays until a delete.
  storeUnder("Nerimo/Session", "older session");
  ASSERT_EQ(app.call("write", args({{"slot", "session"}, {"key", "current session"}})), MethodResult::success());
  EXPECT_EQ(app.call("read", args({{"slot", "session"}})), MethodResult::success("current session"));
  EXPECT_EQ(storedUnder("Nerimo/Session"), "older session");

  // Both slots still have an older secret here. A delete has to clear those names too, or the next
  // read would bring an old secret back.
  EXPECT_EQ(app.call("delete", args({{"slot", "apiKey"}})), MethodResult::success());
  EXPECT_EQ(app.call("delete", args({{"slot", "session"}})), MethodResult::success());
  for (const char* target : {"Sorvane/OpenAIApiKey", "Tolvik/OpenAIApiKey", "Sorvane/Session", "Nerimo/Session"}) {
    EXPECT_EQ(storedUnder(target), "<none>") << target;
  }
}

// Run by CTest without any Secret Service (the session bus address names a
// socket that does not exist), never inside with_keyring.sh.
TEST(CredentialsChannelNoService, ReportsFailuresWithTheServicesErrorCode) {
  // Set up by hand, because the fixture's SetUp fails when no keyring answers.
  RunLoop loop;
  InProcessMessenger messenger{loop};
  CredentialsChannel channel{messenger.host()};
  AppSide app{loop, messenger, kCredentialsChannelName};
  struct Case {
    const char* method;
    EncodableValue arguments;
    const char* code;
    const char* message;
  };
  // Each method has its own code and message, so the app can tell which operation failed.
  const Case cases[] = {
      {"read", args({{"slot", "session"}}), "read_failed", "Could not read the stored secret."},
      {"write", args({{"slot", "session"}, {"key", "x"}}), "write_failed", "Could not save the secret."},
      {"delete", args({{"slot", "apiKey"}}), "delete_failed", "Could not remove the stored secret."},
  };
  for (const Case& c : cases) {
    MethodResult reply = app.call(c.method, c.arguments);
    // Stops at a reply that is not an error, before its error fields are read.
    ASSERT_TRUE(reply.isError()) << c.method;
    EXPECT_EQ(reply.errorCode(), c.code);
    EXPECT_EQ(reply.errorMessage(), std::string(c.message));
    const std::string* details = reply.errorDetails().asString();
    ASSERT_NE(details, nullptr) << c.method;
    // An empty string would pass the digit check below, so it is ruled out first.
    EXPECT_FALSE(details->empty());
    // The details hold a number as text: "-12" would pass, while words from an error message would
    // not.
    EXPECT_EQ(details->find_first_not_of("-0123456789"), std::string::npos) << *details;
  }
}

}  // namespace
}  // namespace sorvane
