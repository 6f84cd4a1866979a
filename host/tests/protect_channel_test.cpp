/*
 * Calls the protect channel as the app would, through an in-process messenger, and compares its
 * results with direct calls to the Windows data protection API. The direct calls pin the entropy
 * and the description that the channel uses, because data protected earlier can be opened only
 * with the same entropy. The other tests cover the errors: bytes that can't be opened, arguments
 * of the wrong shape, data over the size limit and unknown methods.
 */
#include "host/channels/protect_channel.h"

#include <gtest/gtest.h>
#include <windows.h>
// Needs the types windows.h declares.
#include <wincrypt.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/win32_handles.h"
#include "host/tests/channel_test_support.h"

namespace sorvane {
namespace {

using host_testing::AppSide;
using host_testing::args;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Protects with DPAPI directly, with entropy of the caller's choosing.
Bytes protectWith(const Bytes& plain, std::string_view entropyText) {
  // The API takes non-const pointers even for its input, hence the casts.
  DATA_BLOB in{static_cast<DWORD>(plain.size()), const_cast<BYTE*>(plain.data())};
  DATA_BLOB entropy{static_cast<DWORD>(entropyText.size()),
                    reinterpret_cast<BYTE*>(const_cast<char*>(entropyText.data()))};
  DATA_BLOB out{};
  EXPECT_TRUE(::CryptProtectData(&in, L"test", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  // The API allocates the output and leaves it to the caller to free; the bytes are copied into
  // the result before this owner releases them.
  win::UniqueLocalMemory owned(out.pbData);
  return Bytes(out.pbData, out.pbData + out.cbData);
}

class ProtectChannelTest : public testing::Test {
 protected:
  MethodResult call(std::string_view method, const EncodableValue& arguments = {}) {
    return app.call(method, arguments);
  }
  MethodResult protect(const Bytes& data) { return call("protect", args({{"data", data}})); }
  MethodResult unprotect(const Bytes& data) { return call("unprotect", args({{"data", data}})); }

  // Declared in order of need: the messenger runs on the loop, and both the channel and the app's
  // side use the messenger.
  TestLoop loop;
  InProcessMessenger messenger{loop};
  ProtectChannel channel{messenger.host()};
  AppSide app{loop, messenger, kProtectChannelName};
};

// Null when the value isn't a byte array. The pointer leads into the result, so callers keep the
// result in a variable while they use it.
const Bytes* bytesIn(const MethodResult& result) { return result.value().asBytes(); }

TEST_F(ProtectChannelTest, UnprotectGivesBackWhatProtectWasGiven) {
  // Covers no data at all, text, zero bytes in the middle and a larger block.
  const Bytes cases[] = {Bytes{}, bytesOf("{\"entries\":[]}"), Bytes{0, 1, 2, 0, 255}, Bytes(100'000, 0x5A)};
  for (const Bytes& plain : cases) {
    MethodResult sealed = protect(plain);
    ASSERT_TRUE(sealed.isSuccess()) << plain.size();
    ASSERT_NE(bytesIn(sealed), nullptr);
    EXPECT_NE(*bytesIn(sealed), plain);
    MethodResult opened = unprotect(*bytesIn(sealed));
    ASSERT_TRUE(opened.isSuccess()) << plain.size();
    ASSERT_NE(bytesIn(opened), nullptr);
    EXPECT_EQ(*bytesIn(opened), plain);
  }
}

TEST_F(ProtectChannelTest, ProtectsWithTheProgramsEntropyAndDescription) {
  Bytes plain = bytesOf("history");
  MethodResult sealed = protect(plain);
  ASSERT_TRUE(sealed.isSuccess());
  const Bytes& blob = *bytesIn(sealed);
  DATA_BLOB in{static_cast<DWORD>(blob.size()), const_cast<BYTE*>(blob.data())};
  // The length is 24, the characters without the terminating zero; counting the zero would make it
  // a different entropy.
  DATA_BLOB entropy{24, reinterpret_cast<BYTE*>(const_cast<char*>("Pemdax.CaptureLedger.k3x"))};
  DATA_BLOB out{};
  LPWSTR description = nullptr;
  ASSERT_TRUE(::CryptUnprotectData(&in, &description, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  // The description is a second allocation that the caller has to free.
  win::UniqueLocalMemory ownedOut(out.pbData), ownedDescription(description);
  EXPECT_EQ(Bytes(out.pbData, out.pbData + out.cbData), plain);
  ASSERT_NE(description, nullptr);
  EXPECT_STREQ(description, L"Sorvane history");
}

TEST_F(ProtectChannelTest, ABlobProtectedWithOtherEntropyDoesNotUnprotect) {
  Bytes plain = bytesOf("history");
  // One changed character, no entropy and one added space: even the smallest difference has to
  // fail.
  for (std::string_view entropy : {"Pemdax.CaptureLedger.k3y", "", "Pemdax.CaptureLedger.k3x "}) {
    MethodResult result = unprotect(protectWith(plain, entropy));
    ASSERT_TRUE(result.isError()) << entropy;
    EXPECT_EQ(result.errorCode(), "unprotect_failed");
  }
  // The same helper with the right entropy succeeds, so the failures above come from the entropy
  // and not from how the blob was made.
  EXPECT_TRUE(unprotect(protectWith(plain, "Pemdax.CaptureLedger.k3x")).isSuccess());
}

TEST_F(ProtectChannelTest, UnprotectOfBytesThatAreNoBlobFailsWithTheWindowsError) {
  for (const Bytes& notABlob : {bytesOf("plain text, not protected"), Bytes{1}}) {
    MethodResult result = unprotect(notABlob);
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.errorCode(), "unprotect_failed");
    EXPECT_EQ(result.errorMessage(), "Windows couldn't process the data.");
    const std::string* details = result.errorDetails().asString();
    ASSERT_NE(details, nullptr);
    EXPECT_FALSE(details->empty());
    // The details carry the Windows error code as plain decimal digits, without a sign or a
    // prefix.
    EXPECT_EQ(details->find_first_not_of("0123456789"), std::string::npos) << *details;
  }
}

TEST_F(ProtectChannelTest, RefusesArgumentsWithoutAByteArrayOfData) {
  // Bytes count only as a byte array under "data": a bare array, another key, a list of integers
  // or a null is refused in the same way.
  const EncodableValue refused[] = {
      EncodableValue(),
      EncodableValue(Bytes{1, 2}),
      args({}),
      args({{"bytes", Bytes{1}}}),
      args({{"data", "text"}}),
      args({{"data", std::vector<std::int32_t>{1, 2, 3}}}),
      args({{"data", EncodableList{EncodableValue(1), EncodableValue(2)}}}),
      args({{"data", EncodableValue()}}),
  };
  for (const char* method : {"protect", "unprotect"}) {
    for (const EncodableValue& arguments : refused) {
      MethodResult result = call(method, arguments);
      ASSERT_TRUE(result.isError()) << method;
      EXPECT_EQ(result.errorCode(), "bad_args");
      EXPECT_EQ(result.errorMessage(), "data is required");
      EXPECT_TRUE(result.errorDetails().isNull());
    }
  }
}

TEST_F(ProtectChannelTest, TakesAtMost64MiB) {
  // One byte over the limit; removing it below gives the largest size that is accepted.
  Bytes tooLong(kMaxProtectBytes + 1, 0x33);
  for (const char* method : {"protect", "unprotect"}) {
    MethodResult result = call(method, args({{"data", tooLong}}));
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.errorCode(), "bad_args");
  }
  tooLong.pop_back();
  EXPECT_TRUE(protect(tooLong).isSuccess()) << "exactly 64 MiB";
}

TEST_F(ProtectChannelTest, OtherMethodsAreNotImplemented) {
  // Names are matched with their case. The arguments are valid, so only the name can be the reason
  // for the answer.
  for (const char* method : {"Protect", "encrypt", ""}) {
    EXPECT_TRUE(call(method, args({{"data", Bytes{1}}})).isNotImplemented()) << method;
  }
}

}  // namespace
}  // namespace sorvane
