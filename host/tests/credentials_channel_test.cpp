/*
 * Sends encoded "read", "write" and "delete" calls through an in-process messenger to the real
 * credentials channel and checks both the replies and what ends up in the Windows Credential
 * Manager. The helpers store() and stored() go straight to the Credential Manager, so a test can
 * seed an entry the channel did not write, or inspect one without trusting the channel's own
 * "read". Each slot has one current target name and one or more older ones, and several tests
 * follow a secret as it moves from an older name to the current one. The entries are shared by the
 * whole user account, so two runs at the same time would disturb each other.
 */
#include "host/channels/credentials_channel.h"

#include <gtest/gtest.h>
#include <windows.h>
// Needs the types windows.h declares.
#include <wincred.h>

#include <optional>
#include <string>
#include <vector>

#include "base/win32_handles.h"
#include "host/tests/channel_test_support.h"

namespace sorvane {
namespace {

using host_testing::AppSide;
using host_testing::args;

// A test that uses another target name has to add it here, because clearAll() deletes just these
// and a leftover entry would change the outcome of later tests.
constexpr const wchar_t* kEveryTarget[] = {L"Sorvane/Session", L"Nerimo/Session", L"Sorvane/OpenAIApiKey",
                                           L"Nerimo/OpenAIApiKey", L"Tolvik/OpenAIApiKey"};

// Owns copies of the fields, so the values stay valid after the buffer CredReadW allocated is
// gone.
struct Stored {
  std::wstring userName;
  std::string blob;
  DWORD persist = 0;
  DWORD type = 0;
};

// Any failure of CredReadW gives nullopt, not just a missing entry.
std::optional<Stored> stored(const wchar_t* target) {
  win::UniqueCredential credential;
  if (!::CredReadW(target, CRED_TYPE_GENERIC, 0, credential.put())) return std::nullopt;
  const CREDENTIALW& c = *credential.get();
  Stored s;
  // A credential may have a null user name, and building a wstring from null is undefined.
  s.userName = c.UserName ? c.UserName : L"";
  // The blob carries no terminator, so its length must come from CredentialBlobSize; this also
  // keeps NUL bytes inside the secret.
  s.blob.assign(reinterpret_cast<const char*>(c.CredentialBlob), c.CredentialBlobSize);
  s.persist = c.Persist;
  s.type = c.Type;
  return s;
}

// The default user name differs from the ones the channel writes, which lets a test see that a
// moved entry was written anew under the slot's own user name. A failed assertion here leaves just
// this helper; the calling test runs on.
void store(const wchar_t* target, const std::string& blob, const wchar_t* userName = L"older edition") {
  CREDENTIALW c{};
  c.Type = CRED_TYPE_GENERIC;
  // The structure has non-const pointers because CredReadW fills the same type; CredWriteW does
  // not modify the strings or the blob.
  c.TargetName = const_cast<LPWSTR>(target);
  c.UserName = const_cast<LPWSTR>(userName);
  c.Persist = CRED_PERSIST_LOCAL_MACHINE;
  c.CredentialBlobSize = static_cast<DWORD>(blob.size());
  c.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()));
  ASSERT_TRUE(::CredWriteW(&c, 0)) << ::GetLastError();
}

// Runs against the real Credential Manager under the real target names, so
// every one of them is cleared before and after each test.
class CredentialsChannelTest : public testing::Test {
 protected:
  void SetUp() override { clearAll(); }
  void TearDown() override { clearAll(); }
  // The result of each delete is ignored, since most names are usually absent and that is no error
  // here.
  static void clearAll() {
    for (const wchar_t* target : kEveryTarget) ::CredDeleteW(target, CRED_TYPE_GENERIC, 0);
  }

  MethodResult call(std::string_view method, const EncodableValue& arguments = {}) {
    return app.call(method, arguments);
  }

  // Declaration order matters: the messenger uses the loop, and the channel and the app side use
  // the messenger, so the members must be built in this order and destroyed in reverse.
  TestLoop loop;
  InProcessMessenger messenger{loop};
  CredentialsChannel channel{messenger.host()};
  AppSide app{loop, messenger, kCredentialsChannelName};
};

// Stops at the first check when the result is no error, so the code and message are read just from
// a real error.
void expectError(const MethodResult& result, const std::string& code, const std::string& message) {
  ASSERT_TRUE(result.isError()) << code;
  EXPECT_EQ(result.errorCode(), code);
  EXPECT_EQ(result.errorMessage(), message);
}

TEST_F(CredentialsChannelTest, ReadGivesNullWhenNothingIsStoredAnywhere) {
  for (const char* slot : {"session", "apiKey"}) {
    MethodResult result = call("read", args({{"slot", slot}}));
    ASSERT_TRUE(result.isSuccess()) << slot;
    EXPECT_TRUE(result.value().isNull()) << slot;
  }
}

TEST_F(CredentialsChannelTest, WriteStoresTheSecretsBytesUnderTheSlotsNameAndReadGivesThemBack) {
  struct Case {
    const char* slot;
    const wchar_t* target;
    const wchar_t* userName;
  };
  const Case cases[] = {{"session", L"Sorvane/Session", L"Sorvane sign-in"},
                        {"apiKey", L"Sorvane/OpenAIApiKey", L"OpenAI API key"}};
  // Mixes a two-byte and a four-byte UTF-8 character, 15 bytes in all, so a stored terminator or a
  // conversion to another encoding would show. The literal is split after \xA9 because the "c"
  // that follows is a hex digit and would be taken into the escape.
  const std::string secret =
      "s\xC3\xA9"
      "cret-\xF0\x9F\x94\x91-42";
  for (const Case& c : cases) {
    ASSERT_TRUE(call("write", args({{"slot", c.slot}, {"key", secret}})).isSuccess()) << c.slot;
    std::optional<Stored> s = stored(c.target);
    ASSERT_TRUE(s) << c.slot;
    EXPECT_EQ(s->blob, secret) << "UTF-8 bytes exactly, no terminator";
    EXPECT_EQ(s->userName, c.userName);
    EXPECT_EQ(s->type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(s->persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));

    MethodResult read = call("read", args({{"slot", c.slot}}));
    ASSERT_TRUE(read.isSuccess());
    EXPECT_EQ(read.value(), EncodableValue(secret));
  }
}

TEST_F(CredentialsChannelTest, WriteReplacesAnEarlierSecret) {
  ASSERT_TRUE(call("write", args({{"slot", "session"}, {"key", "first"}})).isSuccess());
  ASSERT_TRUE(call("write", args({{"slot", "session"}, {"key", "second"}})).isSuccess());
  EXPECT_EQ(call("read", args({{"slot", "session"}})).value(), EncodableValue("second"));
}

TEST_F(CredentialsChannelTest, WriteRefusesAMissingEmptyNonStringOrTooLongKey) {
  // The byte vector is refused although its bytes are plain letters: the key must arrive as a
  // string. 2561 bytes is one more than the longest secret accepted.
  const EncodableValue refused[] = {
      args({{"slot", "session"}}),
      args({{"slot", "session"}, {"key", ""}}),
      args({{"slot", "session"}, {"key", 42}}),
      args({{"slot", "session"}, {"key", std::vector<std::uint8_t>{'a', 'b'}}}),
      args({{"slot", "session"}, {"key", std::string(2561, 'k')}}),
  };
  for (const EncodableValue& arguments : refused) {
    expectError(call("write", arguments), "invalid_key", "The secret is missing or too long.");
    EXPECT_TRUE(call("write", arguments).errorDetails().isNull());
  }
  // Checked after all the refused writes, so it shows that none of them left an entry behind.
  EXPECT_FALSE(stored(L"Sorvane/Session"));
}

// The upper bound is inclusive, and 2560 is also the largest blob Windows takes for a generic
// credential (5 * 512).
TEST_F(CredentialsChannelTest, WriteStoresExactly2560Bytes) {
  std::string secret(2560, 'k');
  ASSERT_TRUE(call("write", args({{"slot", "apiKey"}, {"key", secret}})).isSuccess());
  EXPECT_EQ(call("read", args({{"slot", "apiKey"}})).value(), EncodableValue(secret));
}

TEST_F(CredentialsChannelTest, CallsWithoutArgumentsWorkOnTheApiKeySlot) {
  store(L"Sorvane/OpenAIApiKey", "sk-from-before", L"OpenAI API key");
  // Null, a value that is no map, and a map without "slot" all fall back to the API key slot.
  const EncodableValue noSlot[] = {EncodableValue(), EncodableValue("not a map"), args({{"other", 1}})};
  for (const EncodableValue& arguments : noSlot) {
    EXPECT_EQ(call("read", arguments).value(), EncodableValue("sk-from-before"));
  }
  // A write without a map has no key to store.
  expectError(call("write"), "invalid_key", "The secret is missing or too long.");
  ASSERT_TRUE(call("write", args({{"key", "sk-new"}})).isSuccess());
  EXPECT_EQ(stored(L"Sorvane/OpenAIApiKey")->blob, "sk-new");
  ASSERT_TRUE(call("delete").isSuccess());
  EXPECT_FALSE(stored(L"Sorvane/OpenAIApiKey"));
}

TEST_F(CredentialsChannelTest, AnUnknownOrMistypedSlotIsRefusedForEveryMethod) {
  // Slot names are case-sensitive. A slot that is present but null is refused, unlike an absent
  // one, which means the API key.
  const EncodableValue badSlots[] = {args({{"slot", "Session"}}), args({{"slot", "apikey"}}), args({{"slot", ""}}),
                                     args({{"slot", 1}}), args({{"slot", EncodableValue()}})};
  for (const EncodableValue& arguments : badSlots) {
    // "rename" is no method of the channel, yet it gets the slot error too: the slot is checked
    // before the method name.
    for (const char* method : {"read", "write", "delete", "rename"}) {
      MethodResult result = call(method, arguments);
      expectError(result, "invalid_slot", "Unknown credential slot.");
      EXPECT_TRUE(result.errorDetails().isNull());
    }
  }
}

TEST_F(CredentialsChannelTest, AnUnknownMethodWithAValidSlotIsNotImplemented) {
  for (const char* method : {"rename", "Read", "list"}) {
    EXPECT_TRUE(call(method, args({{"slot", "session"}})).isNotImplemented()) << method;
  }
}

TEST_F(CredentialsChannelTest, ReadMovesTheSecretOfTheOnlyOlderNameToTheCurrentName) {
  // The explicit length of 10 (6 + NUL + 3) is needed, as the constructor without it would stop at
  // the NUL and keep "tolvik" alone.
  const std::string blob("tolvik\0key", 10);  // blob bytes are kept as they are, NUL included
  store(L"Tolvik/OpenAIApiKey", blob);
  MethodResult result = call("read", args({{"slot", "apiKey"}}));
  ASSERT_TRUE(result.isSuccess());
  EXPECT_EQ(result.value(), EncodableValue(blob));
  std::optional<Stored> moved = stored(L"Sorvane/OpenAIApiKey");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->blob, blob);
  EXPECT_EQ(moved->userName, L"OpenAI API key");
  EXPECT_FALSE(stored(L"Tolvik/OpenAIApiKey"));
}

// With both older names filled, the Nerimo entry is moved and the Tolvik one is neither read nor
// deleted.
TEST_F(CredentialsChannelTest, ReadMovesOnlyTheFirstOlderNameInOrder) {
  store(L"Nerimo/OpenAIApiKey", "from nerimo");
  store(L"Tolvik/OpenAIApiKey", "from tolvik");
  EXPECT_EQ(call("read", args({{"slot", "apiKey"}})).value(), EncodableValue("from nerimo"));
  EXPECT_FALSE(stored(L"Nerimo/OpenAIApiKey"));
  ASSERT_TRUE(stored(L"Tolvik/OpenAIApiKey"));
  EXPECT_EQ(stored(L"Tolvik/OpenAIApiKey")->blob, "from tolvik");
  // Read again: the current name wins; the remaining older entry waits for a delete.
  EXPECT_EQ(call("read", args({{"slot", "apiKey"}})).value(), EncodableValue("from nerimo"));
  EXPECT_TRUE(stored(L"Tolvik/OpenAIApiKey"));
}

TEST_F(CredentialsChannelTest, ReadPrefersTheCurrentNameAndLeavesOlderOnesAlone) {
  store(L"Sorvane/Session", "current", L"Sorvane sign-in");
  store(L"Nerimo/Session", "older");
  EXPECT_EQ(call("read", args({{"slot", "session"}})).value(), EncodableValue("current"));
  EXPECT_EQ(stored(L"Nerimo/Session")->blob, "older");
}

// The first read must give null although an older API key exists: handing it out as a session
// would mix up the two secrets.
TEST_F(CredentialsChannelTest, TheSessionSlotCarriesOverOnlyItsOwnOlderName) {
  store(L"Nerimo/OpenAIApiKey", "api key");
  EXPECT_TRUE(call("read", args({{"slot", "session"}})).value().isNull());
  store(L"Nerimo/Session", "old session");
  EXPECT_EQ(call("read", args({{"slot", "session"}})).value(), EncodableValue("old session"));
  EXPECT_EQ(stored(L"Sorvane/Session")->userName, L"Sorvane sign-in");
  EXPECT_TRUE(stored(L"Nerimo/OpenAIApiKey"));
}

TEST_F(CredentialsChannelTest, DeleteSucceedsWhenNothingIsStoredAndRemovesOlderNamesToo) {
  // Deleting from an empty store comes first, before any entry is seeded, because a missing
  // credential must count as success.
  ASSERT_TRUE(call("delete", args({{"slot", "apiKey"}})).isSuccess());
  store(L"Sorvane/OpenAIApiKey", "current");
  store(L"Nerimo/OpenAIApiKey", "older");
  store(L"Tolvik/OpenAIApiKey", "oldest");
  store(L"Sorvane/Session", "session");
  ASSERT_TRUE(call("delete", args({{"slot", "apiKey"}})).isSuccess());
  for (const wchar_t* target : {L"Sorvane/OpenAIApiKey", L"Nerimo/OpenAIApiKey", L"Tolvik/OpenAIApiKey"}) {
    EXPECT_FALSE(stored(target));
  }
  EXPECT_TRUE(stored(L"Sorvane/Session")) << "another slot's secret";
}

TEST_F(CredentialsChannelTest, AnswersUndecodableCallsWithADecodeError) {
  std::optional<std::vector<std::uint8_t>> reply;
  // Sent as raw bytes because AppSide encodes its calls properly and could not produce a broken
  // one; the reply is raw for the same reason and is decoded by hand below.
  messenger.app().send(kCredentialsChannelName, {0xFF, 0x01}, [&](std::vector<std::uint8_t> r) { reply = r; });
  loop.runUntilIdle();
  ASSERT_TRUE(reply);
  DecodeResult<MethodResult> result = decodeEnvelope(*reply);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->errorCode(), "decode");
}

// The second channel takes over the handler of the same name and clears it when it goes out of
// scope. The fixture's own channel is still alive at that point but gets no more calls.
TEST_F(CredentialsChannelTest, StopsAnsweringOnceDestroyed) {
  { CredentialsChannel replaced(messenger.host()); }
  EXPECT_TRUE(call("read", args({{"slot", "session"}})).isNotImplemented());
}

}  // namespace
}  // namespace sorvane
