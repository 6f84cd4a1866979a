/*
 * Checks the conversions between UTF-8, UTF-16 and wide strings. Each UTF-8 case runs through the
 * validator, the strict converter and the lossy one, which must agree on what is well formed, and
 * valid input must also survive the way back.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/utf.h"

namespace sorvane {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  std::u16string lossy;
};

class Utf8Decoding : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, StrictRefusesWhatLossyReplaces) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
  EXPECT_EQ(utf8ToUtf16(c.bytes).has_value(), c.valid);
  EXPECT_EQ(utf8ToUtf16Lossy(c.bytes), c.lossy);
  if (c.valid) {
    EXPECT_EQ(utf16ToUtf8(*utf8ToUtf16(c.bytes)), c.bytes);
  }
}

// The number of U+FFFD follows the decoder's steps. In "truncated", E2 82 is a valid beginning and
// is replaced as one piece, while in "encodedSurrogate" A0 is refused right after ED, so each of
// the three bytes is replaced alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decoding,
    testing::Values(Utf8Case{"ascii", "Hi", true, u"Hi"},
                    Utf8Case{"twoThreeFour", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, u"\u00E9\u20AC\U0001F600"},
                    Utf8Case{"overlongSlash", "\xC0\xAF", false, u"\uFFFD\uFFFD"},
                    Utf8Case{"overlongThree", "\xE0\x80\xAF", false, u"\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"encodedSurrogate", "\xED\xA0\x80", false, u"\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"aboveMax", "\xF4\x90\x80\x80", false, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"truncated", std::string("a\xE2\x82", 3), false, u"a\uFFFD"},
                    Utf8Case{"strayContinuation", "\x80x", false, u"\uFFFDx"},
                    Utf8Case{"nulIsValid", std::string("a\0b", 3), true, std::u16string(u"a\0b", 3)}),
    [](const testing::TestParamInfo<Utf8Case>& p) { return std::string(p.param.name); });

TEST(Utf16, LoneSurrogatesAreRefusedOrReplaced) {
  std::u16string lone = u"a";
  lone.push_back(0xD83D);
  lone += u"b";
  EXPECT_FALSE(utf16ToUtf8(lone).has_value());
  // The literal is split because b is a hex digit and would otherwise become part of the \xBF
  // escape.
  EXPECT_EQ(utf16ToUtf8Lossy(lone), "a\xEF\xBF\xBD" "b");
  // A trail unit before a lead unit is no pair, so each is replaced on its own.
  std::u16string trailFirst;
  trailFirst.push_back(0xDC00);
  trailFirst.push_back(0xD800);
  EXPECT_EQ(utf16ToUtf8Lossy(trailFirst), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf16, LengthCountsSupplementaryCharactersAsTwoUnits) {
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("\xC3\xA9\xE2\x82\xAC"), 2u);
  EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80!"), 3u);
}

TEST(Utf16, WidenAndNarrowRoundTrip) {
  std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80";
  EXPECT_EQ(narrow(widen(text)), text);
  EXPECT_EQ(widen("\xF0\x9F\x98\x80").size(), sizeof(wchar_t) == 2 ? 2u : 1u);
}

}  // namespace
}  // namespace sorvane
