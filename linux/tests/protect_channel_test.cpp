// The data protection channel against a real Secret Service (run inside
// with_keyring.sh), and its blob format on its own.

#include "linux/channels/protect_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/run_loop.h"
#include "linux/channels/protected_blob.h"
#include "linux/channels/secret_service.h"
#include "linux/tests/channel_test_support.h"

namespace sorvane {
namespace {

using linux_testing::AppSide;
using linux_testing::args;
using Bytes = std::vector<std::uint8_t>;

// Both methods give this same reply for unusable arguments, apart from protect_failed and
// unprotect_failed, which report that the work itself failed.
const MethodResult kBadArgs = MethodResult::error("bad_args", std::string("data is required"));

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A fresh loop, messenger and channel, as a new program start would have.
struct ChannelSession {
  // Declared in order of need: the messenger uses the loop, and the channel and app use the
  // messenger. No key is held here, so what two sessions share has to come from the Secret
  // Service.
  RunLoop loop;
  InProcessMessenger messenger{loop};
  ProtectChannel channel{messenger.host()};
  AppSide app{loop, messenger, kProtectChannelName};

  // Uses EXPECT because GoogleTest's ASSERT macros can only return from void functions. After a
  // failure the result is an empty blob, which is shorter than any real one.
  Bytes protect(const Bytes& plain) {
    MethodResult reply = app.call("protect", args({{"data", plain}}));
    EXPECT_TRUE(reply.isSuccess()) << reply.errorCode();
    const Bytes* blob = reply.value().asBytes();
    return blob ? *blob : Bytes();
  }
};

// Each refusal must look the same to the app, with one code and one message; only the details,
// whose wording is left open, may tell the reasons apart. A failed ASSERT leaves just this helper
// and the calling test goes on, so the label says which blob it was.
void expectUnprotectRefused(AppSide& app, const Bytes& blob, const char* label) {
  MethodResult reply = app.call("unprotect", args({{"data", blob}}));
  ASSERT_TRUE(reply.isError()) << label;
  EXPECT_EQ(reply.errorCode(), "unprotect_failed") << label;
  EXPECT_EQ(reply.errorMessage(), std::string("Windows couldn't process the data.")) << label;
  const std::string* details = reply.errorDetails().asString();
  ASSERT_NE(details, nullptr) << label;
  EXPECT_FALSE(details->empty()) << label;
}

TEST(ProtectChannel, UnprotectGivesBackWhatWasProtected) {
  ChannelSession session;
  // An odd size, so the data ends partway through any block of even length.
  Bytes large = secureRandom(1'000'003);
  for (const Bytes& plain : {Bytes(), bytesOf("a history entry"), large}) {
    SCOPED_TRACE(plain.size());
    Bytes blob = session.protect(plain);
    // The overhead is fixed, so an empty input gives exactly kProtectedBlobOverhead bytes.
    // Stopping here on a mismatch also keeps blob[0] from reading an empty vector.
    ASSERT_EQ(blob.size(), plain.size() + kProtectedBlobOverhead);
    EXPECT_EQ(blob[0], kProtectedBlobVersion);
    // The search needs 16 bytes to take, and a much shorter run could turn up in the ciphertext by
    // chance. "a history entry" has 15 characters and is skipped, so in practice the large input
    // is the one searched.
    if (plain.size() >= 16) {
      EXPECT_EQ(std::search(blob.begin(), blob.end(), plain.begin(), plain.begin() + 16), blob.end())
          << "plain bytes show in the blob";
    }
    EXPECT_EQ(session.app.call("unprotect", args({{"data", blob}})), MethodResult::success(plain));
  }
  // A fresh nonce every time: the same bytes never give the same blob.
  EXPECT_NE(session.protect(bytesOf("same")), session.protect(bytesOf("same")));
}

TEST(ProtectChannel, KeepsOneKeyInTheSecretServiceForEveryChannel) {
  Bytes plain = bytesOf("written by the first start");
  Bytes blob;
  {
    // The inner scope destroys the first channel before the second is made, so nothing kept in its
    // memory can help to open the blob.
    ChannelSession first;
    blob = first.protect(plain);
  }
  // False asks for the stored key without making one: with no key in the store, the same call
  // gives notFound in a later test.
  ProtectKey stored = loadProtectKey(false);
  ASSERT_EQ(stored.outcome.status, SecretStatus::ok);
  EXPECT_EQ(stored.key.size(), kProtectKeyBytes);

  ChannelSession second;
  EXPECT_EQ(second.app.call("unprotect", args({{"data", blob}})), MethodResult::success(plain));
  // The blob is what the stored key opens, with the fixed entropy.
  EXPECT_EQ(openBlob(stored.key.bytes(), kProtectEntropy, blob), plain);
}

TEST(ProtectChannel, RefusesTamperedTruncatedAndForeignBlobs) {
  ChannelSession session;
  Bytes blob = session.protect(bytesOf("sixteen or more bytes of history"));
  // There must be at least one byte of ciphertext, or the "ciphertext" offset below would land in
  // the tag.
  ASSERT_GT(blob.size(), kProtectedBlobOverhead);

  struct Change {
    const char* label;
    std::size_t at;
  };
  // The offsets follow the blob's layout: the version at 0, the nonce from 1, the ciphertext right
  // after it at 1 + kProtectNonceBytes, and the tag at the end. Changing any of these parts must
  // make opening fail.
  for (const Change& change : {Change{"version", 0}, Change{"nonce", 5}, Change{"ciphertext", 1 + kProtectNonceBytes},
                               Change{"tag", blob.size() - 1}}) {
    Bytes tampered = blob;
    // Flipping a bit always changes the byte, whereas writing a fixed value could happen to match
    // the random one already there.
    tampered[change.at] ^= 0x01;
    expectUnprotectRefused(session.app, tampered, change.label);
  }
  struct Cut {
    const char* label;
    std::size_t keep;
  };
  // One byte less than the overhead is the longest input that cannot hold version, nonce and tag;
  // exactly the overhead would be a valid length, that of an empty plaintext.
  for (const Cut& cut : {Cut{"nothing", 0}, Cut{"version only", 1},
                         Cut{"one short of empty", kProtectedBlobOverhead - 1}, Cut{"last byte", blob.size() - 1}}) {
    expectUnprotectRefused(session.app, Bytes(blob.begin(), blob.begin() + static_cast<long>(cut.keep)), cut.label);
  }
  Bytes longer = blob;
  longer.push_back(0);
  expectUnprotectRefused(session.app, longer, "a byte appended");
  expectUnprotectRefused(session.app, bytesOf("plain text, never protected"), "not a blob");

  // Sealed with the stored key but other entropy, as DPAPI refuses a wrong
  // entropy; and sealed with the right entropy but another key.
  ProtectKey stored = loadProtectKey(false);
  ASSERT_EQ(stored.outcome.status, SecretStatus::ok);
  const std::array<std::uint8_t, 3> otherEntropy{'k', '3', 'x'};
  std::optional<Bytes> wrongEntropy = sealBlob(stored.key.bytes(), otherEntropy, bytesOf("entropy"));
  ASSERT_TRUE(wrongEntropy);
  expectUnprotectRefused(session.app, *wrongEntropy, "other entropy");
  // The blob opens with its own entropy, which proves that the refusal above came from the entropy
  // and not from a badly made blob.
  EXPECT_EQ(openBlob(stored.key.bytes(), otherEntropy, *wrongEntropy), bytesOf("entropy"));

  Bytes otherKey = secureRandom(kProtectKeyBytes);
  std::optional<Bytes> foreign = sealBlob(otherKey, kProtectEntropy, bytesOf("another user"));
  ASSERT_TRUE(foreign);
  expectUnprotectRefused(session.app, *foreign, "other key");

  // The channel still works after all of that.
  EXPECT_EQ(session.app.call("unprotect", args({{"data", blob}})),
            MethodResult::success(bytesOf("sixteen or more bytes of history")));
}

TEST(ProtectChannel, UnprotectWithoutAStoredKeyFailsAndMakesNone) {
  // Earlier tests may have left a key under this name, and with it in place the notFound at the
  // end could not hold.
  ASSERT_EQ(clearSecret(SecretItemKind::protectKey, kProtectKeyName).status, SecretStatus::ok);
  ChannelSession session;
  Bytes otherKey = secureRandom(kProtectKeyBytes);
  // Sealed directly, because asking the channel to protect something would need a stored key, the
  // very thing that must be absent here.
  std::optional<Bytes> blob = sealBlob(otherKey, kProtectEntropy, bytesOf("from an earlier keyring"));
  ASSERT_TRUE(blob);
  expectUnprotectRefused(session.app, *blob, "no key stored");
  // A key made during unprotect could not open a blob sealed earlier, so the failed call must
  // leave the store without one.
  EXPECT_EQ(loadProtectKey(false).outcome.status, SecretStatus::notFound);
}

TEST(ProtectChannel, RefusesArgumentsWithoutAByteArrayOfAtMost64MiB) {
  ChannelSession session;
  // A list of numbers and a 32-bit array are refused although they could be turned into bytes, and
  // the last case is one byte over the limit. An empty byte array is not among them, as it is
  // valid input.
  const EncodableValue cases[] = {
      EncodableValue(),
      args({}),
      args({{"bytes", Bytes{1, 2}}}),
      args({{"data", "a string"}}),
      args({{"data", EncodableList{EncodableValue(1), EncodableValue(2)}}}),
      args({{"data", std::vector<std::int32_t>{1, 2}}}),
      args({{"data", Bytes(kMaxProtectBytes + 1)}}),
  };
  for (const char* method : {"protect", "unprotect"}) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(session.app.call(method, cases[i]), kBadArgs) << method << " case " << i;
    }
  }
  // The data is valid here, so the answer depends on the method name alone, including its case.
  EXPECT_EQ(session.app.call("Protect", args({{"data", Bytes{1}}})), MethodResult::notImplemented());
  EXPECT_EQ(session.app.call("seal", args({{"data", Bytes{1}}})), MethodResult::notImplemented());
}

TEST(ProtectedBlob, OpensOnlyWithItsKeyAndContext) {
  Bytes key = secureRandom(kProtectKeyBytes);
  const std::array<std::uint8_t, 2> context{'a', 'b'};
  std::optional<Bytes> blob = sealBlob(key, context, bytesOf("plain"));
  ASSERT_TRUE(blob);
  EXPECT_EQ(openBlob(key, context, *blob), bytesOf("plain"));
  EXPECT_FALSE(openBlob(key, std::span<const std::uint8_t>(), *blob));
  // A key of the wrong length gives an empty result when opening and when sealing, so callers must
  // check the optional before they use it.
  EXPECT_FALSE(openBlob(Bytes(kProtectKeyBytes - 1), context, *blob));
  EXPECT_FALSE(sealBlob(Bytes(16), context, bytesOf("plain")));
}

// Run by CTest without any Secret Service, never inside with_keyring.sh.
TEST(ProtectChannelNoService, FailsBothWaysWithDetails) {
  ChannelSession session;
  MethodResult reply = session.app.call("protect", args({{"data", bytesOf("history")}}));
  ASSERT_TRUE(reply.isError());
  EXPECT_EQ(reply.errorCode(), "protect_failed");
  EXPECT_EQ(reply.errorMessage(), std::string("Windows couldn't process the data."));
  ASSERT_NE(reply.errorDetails().asString(), nullptr);
  EXPECT_FALSE(reply.errorDetails().asString()->empty());

  // protect cannot supply a blob without the service, so a well-formed one is sealed here with a
  // local key. The unprotect call then fails for want of the stored key and not because of its
  // input.
  Bytes key = secureRandom(kProtectKeyBytes);
  std::optional<Bytes> blob = sealBlob(key, kProtectEntropy, bytesOf("history"));
  ASSERT_TRUE(blob);
  expectUnprotectRefused(session.app, *blob, "no service");
}

}  // namespace
}  // namespace sorvane
