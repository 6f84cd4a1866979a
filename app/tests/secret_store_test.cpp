// The app's client of the credentials channel against the test double of the
// host's handler, over the in-process messenger on the virtual-time loop.
#include "app/services/secret_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "app/tests/credentials_test_host.h"
#include "app/tests/test_support.h"
#include "base/binary_messenger.h"
#include "base/testing/test_loop.h"

namespace sorvane {
namespace {

using testing_support::CredentialsTestHost;
using testing_support::finish;

// Runs two stores, one for each slot, against a single host, so a call that named the wrong slot
// would show in the other store's secret.
class PlatformSecretStoreTest : public testing::Test {
 protected:
  // The outcome of `task` as the message of its SecretStoreException, or
  // none when it did not fail so.
  template <class T>
  std::optional<std::string> failureOf(Task<T> task) {
    // Only SecretStoreException becomes a result. Another exception leaves the function and fails
    // the test, while a task that succeeds gives none.
    try {
      (void)finish(loop_, task);
    } catch (const SecretStoreException& e) {
      return e.message();
    }
    return std::nullopt;
  }

  // The order of these members matters: the messenger is built on the loop, and the host and both
  // stores on the messenger, so each is destroyed before what it uses.
  TestLoop loop_;
  InProcessMessenger messenger_{loop_};
  CredentialsTestHost host_{messenger_.host()};
  PlatformSecretStore session_ = PlatformSecretStore::session(messenger_.app());
  PlatformSecretStore apiKey_ = PlatformSecretStore::apiKey(messenger_.app());
};

TEST(CredentialSlot, TravelsByMemberName) {
  // The tests below look up the host's slots by these same strings.
  EXPECT_EQ(memberName(CredentialSlot::session), "session");
  EXPECT_EQ(memberName(CredentialSlot::apiKey), "apiKey");
}

TEST(SecretStoreException, ShowsItsMessageInItsText) {
  SecretStoreException e("Couldn't read your sign-in in Windows Credential Manager.");
  EXPECT_EQ(e.message(), "Couldn't read your sign-in in Windows Credential Manager.");
  // what() puts the class name, a colon and a space in front; message() is the bare sentence.
  EXPECT_STREQ(e.what(), "SecretStoreException: Couldn't read your sign-in in Windows Credential Manager.");
}

TEST_F(PlatformSecretStoreTest, WritesReadsAndDeletesOnlyItsOwnSlot) {
  // Fills the other slot first, so that a removal reaching too far would be noticed at the end.
  host_.store("apiKey", "old-openai-key");
  Task<void> writing = session_.write("session-token-1");
  finish(loop_, writing);
  EXPECT_EQ(host_.stored("session"), "session-token-1");

  Task<std::optional<std::string>> reading = session_.read();
  EXPECT_EQ(finish(loop_, reading), "session-token-1");

  Task<void> deleting = session_.remove();
  finish(loop_, deleting);
  EXPECT_EQ(host_.stored("session"), std::nullopt);
  EXPECT_EQ(host_.stored("apiKey"), "old-openai-key");

  // Every call named its slot; without one the host would have chosen apiKey.
  auto calls = host_.calls();
  // Stops the test on a wrong count, since the lines below index the list. Filling and reading the
  // slots on the host directly does not count as a call.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].method, "write");
  EXPECT_EQ(calls[1].method, "read");
  EXPECT_EQ(calls[2].method, "delete");
  for (const auto& call : calls) EXPECT_EQ(call.slot, "session") << call.method;

  Task<void> deletingKey = apiKey_.remove();
  finish(loop_, deletingKey);
  EXPECT_EQ(host_.stored("apiKey"), std::nullopt);
  EXPECT_EQ(host_.calls().back().slot, "apiKey");
}

TEST_F(PlatformSecretStoreTest, ReadGivesNoneWhenNothingIsStored) {
  // An empty slot is an ordinary answer, not a failure: the task ends without an exception.
  Task<std::optional<std::string>> reading = session_.read();
  EXPECT_EQ(finish(loop_, reading), std::nullopt);
}

// Tries 3 actions against 4 refusals, 12 messages in all. The wording follows the action and the
// shape of the reply, not the error code: a write answered with "read_failed" and the details
// "1312" still says "Couldn't save your sign-in in Windows Credential Manager (error 1312)."
TEST_F(PlatformSecretStoreTest, WordsEachKindOfRefusalForEachAction) {
  // Pairs the channel method whose answer is replaced with the words the message uses for it.
  struct Action {
    const char* method;
    const char* action;
  };
  const Action actions[] = {
      {"read", "read your sign-in"}, {"write", "save your sign-in"}, {"delete", "remove your sign-in"}};
  struct Refusal {
    const char* what;
    CredentialsTestHost::Answer answer;
    const char* before;  // the message is before + action + after
    const char* after;
  };
  using Answer = CredentialsTestHost::Answer;
  // Details are shown only when they are text: the string "1312" appears in the message, the
  // number 1312 is left out. The empty reply has a sentence of its own.
  const Refusal refusals[] = {
      {"an error with text details", Answer::failure("read_failed", "Could not read the stored secret.", "1312"),
       "Couldn't ", " in Windows Credential Manager (error 1312)."},
      {"an error without details", Answer::failure("invalid_slot", "Unknown credential slot."), "Couldn't ",
       " in Windows Credential Manager."},
      {"an error whose details are not text", Answer::failure("write_failed", "Could not save the secret.", 1312),
       "Couldn't ", " in Windows Credential Manager."},
      {"the empty reply", Answer::emptyReply(), "Secure storage isn't available, so Sorvane couldn't ", "."},
  };
  for (const Action& action : actions) {
    for (const Refusal& refusal : refusals) {
      host_.answer(action.method, refusal.answer);
      std::optional<std::string> message;
      if (std::string(action.method) == "read") {
        message = failureOf(session_.read());
      } else if (std::string(action.method) == "write") {
        message = failureOf(session_.write("secret"));
      } else {
        message = failureOf(session_.remove());
      }
      EXPECT_EQ(message, std::string(refusal.before) + action.action + refusal.after)
          << action.method << ", " << refusal.what;
      // Puts a default answer back, so that a refusal does not outlast its round.
      host_.answer(action.method, Answer{});
    }
  }
}

TEST_F(PlatformSecretStoreTest, SaysSecureStorageIsMissingWhenNoHandlerIsRegistered) {
  host_.removeHandler();
  // The same words as for a handler that sends the empty reply, so the store does not tell the two
  // apart.
  EXPECT_EQ(failureOf(session_.read()), "Secure storage isn't available, so Sorvane couldn't read your sign-in.");
  EXPECT_EQ(failureOf(session_.write("secret")),
            "Secure storage isn't available, so Sorvane couldn't save your sign-in.");
  EXPECT_EQ(failureOf(session_.remove()), "Secure storage isn't available, so Sorvane couldn't remove your sign-in.");
  EXPECT_TRUE(host_.calls().empty());
}

TEST_F(PlatformSecretStoreTest, WordsTheHostsRefusalOfAnEmptyKey) {
  // The host refuses an empty secret itself; the store passes it on as it is.
  EXPECT_EQ(failureOf(session_.write("")), "Couldn't save your sign-in in Windows Credential Manager.");
  // The refused write must leave the slot as it was, here without a secret.
  EXPECT_EQ(host_.stored("session"), std::nullopt);
}

TEST_F(PlatformSecretStoreTest, PassesAReadAnswerThatIsNotTextOnAsAnotherFailure) {
  host_.answer("read", CredentialsTestHost::Answer::success(42));
  Task<std::optional<std::string>> reading = session_.read();
  // Runs the loop and takes the result by hand rather than through failureOf, because here the
  // type of the exception is what counts.
  loop_.runUntilIdle();
  ASSERT_TRUE(reading.done());
  // SecretStoreException is caught ahead of std::runtime_error, so it is reported as wrong even if
  // it derives from that type.
  try {
    (void)reading.await_resume();
    FAIL() << "the read succeeded";
  } catch (const SecretStoreException& e) {
    FAIL() << "turned into a SecretStoreException: " << e.message();
  } catch (const std::runtime_error&) {
    SUCCEED();
  }
}

}  // namespace
}  // namespace sorvane
