/*
 * Checks the text and byte helpers: base64url, SHA-256, random bytes, JSON parsing and printing,
 * and buffers that are wiped. Known results are compared exactly, and malformed input must give an
 * empty optional instead of an exception. Each test builds its own data, so none depends on
 * another having run.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/base64url.h"
#include "base/crypto.h"
#include "base/json.h"
#include "base/secure_buffer.h"

namespace sorvane {
namespace {

// Converts char by char, so "\xFB" becomes 251 even where char is signed.
std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64Url, EncodesWithoutPaddingAndDecodesBack) {
  // RFC 4648 test vectors, padding removed, plus bytes that hit '-' and '_'.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "-_-_"}};
  // The last case splits into the six-bit groups 62, 63, 62, 63, which are the two characters
  // where this alphabet differs from plain base64.
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64UrlEncode(bytesOf(plain)), encoded);
    EXPECT_EQ(base64UrlDecode(encoded), bytesOf(plain));
  }
  // Correct padding is accepted on input although the encoder never adds it in the cases above.
  EXPECT_EQ(base64UrlDecode("Zm8="), bytesOf("fo"));
}

TEST(Base64Url, RefusesMalformedText) {
  // "Z" carries six bits, less than a byte. In "Zh" the four bits left over after the first byte
  // are 0001, and in "Zm9=" the two left over are 01; such bits must be zero.
  for (const char* bad : {"Z", "Zm9v+", "Zm9v/", "Zm 8", "Zh", "Zm9=", "Zg==="}) {
    EXPECT_FALSE(base64UrlDecode(bad).has_value()) << bad;
  }
}

TEST(Sha256, MatchesKnownDigestsAlsoWhenFedInPieces) {
  EXPECT_EQ(toHex(Sha256::of("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(toHex(Sha256::of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 streaming;
  std::string million(1'000'000, 'a');
  // 4099 is 64 * 64 + 3, so each piece starts at a different place within the 64-byte hash block.
  // The last piece is shorter, and substr cuts it to fit.
  for (std::size_t i = 0; i < million.size(); i += 4099) streaming.update(std::string_view(million).substr(i, 4099));
  EXPECT_EQ(toHex(streaming.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // The object starts over after finish().
  streaming.update("abc");
  EXPECT_EQ(toHex(streaming.finish()), toHex(Sha256::of("abc")));
}

TEST(SecureRandom, FillsDistinctBuffers) {
  std::set<std::vector<std::uint8_t>> seen;
  for (int i = 0; i < 50; ++i) seen.insert(secureRandom(16));
  EXPECT_EQ(seen.size(), 50u);
}

TEST(Json, ParseGivesNoneForInvalidTextAndInvalidUtf8) {
  EXPECT_FALSE(parseJson("{").has_value());
  EXPECT_FALSE(parseJson("").has_value());
  // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte.
  EXPECT_FALSE(parseJson("\"\xC3\x28\"").has_value());
  auto ok = parseJson(R"({"b":1,"a":[true,"x"]})");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(dumpJson(*ok), R"({"b":1,"a":[true,"x"]})");  // insertion order kept
}

// Each text nests `depth` levels (the outer object and `inner` included)
// and then goes on with another key, which makes the ordered object grow
// and copy the deep value.
std::string nested(int depth, char open, std::string_view inner, char close) {
  std::string text = "{\"deep\":";
  // Counting starts at 2 because the outer object and the inner text are two levels already: depth
  // 4 adds two openings.
  for (int i = 2; i < depth; ++i) text += open == '{' ? std::string("{\"k\":") : std::string(1, open);
  text += inner;
  for (int i = 2; i < depth; ++i) text += close;
  return text + ",\"next\":1}";
}

TEST(Json, ParseRefusesTextsNestedTooDeeply) {
  struct Case {
    const char* name;
    std::string text;
    bool parses;
  };
  // The last row puts an escaped quote before a bracket, so a depth count that took the quote for
  // the end of the string would go wrong.
  const Case cases[] = {
      {"arrays at the limit", nested(kMaxJsonDepth, '[', "[]", ']'), true},
      {"objects at the limit", nested(kMaxJsonDepth, '{', "{}", '}'), true},
      {"arrays one past the limit", nested(kMaxJsonDepth + 1, '[', "[]", ']'), false},
      {"objects one past the limit", nested(kMaxJsonDepth + 1, '{', "{}", '}'), false},
      // Deep enough to overflow any thread's stack if it were built.
      {"300000 arrays", nested(300000, '[', "[]", ']'), false},
      {"300000 objects", nested(150000, '{', "{}", '}'), false},
      {"unclosed 300000 arrays", std::string(300000, '['), false},
      {"brackets inside a string", "{\"s\":\"" + std::string(100000, '[') + "\\\"[\",\"next\":1}", true},
  };
  for (const Case& c : cases) {
    std::optional<Json> parsed = parseJson(c.text);
    EXPECT_EQ(parsed.has_value(), c.parses) << c.name;
    if (parsed) {
      // This key follows the deep value, so finding it shows that parsing went on to the end.
      EXPECT_EQ((*parsed)["next"], 1) << c.name;
    }
  }
}

TEST(Json, TypedMembersRefuseOtherKinds) {
  Json j = *parseJson(R"({"s":"t","b":false,"o":{},"a":[],"n":1})");
  EXPECT_EQ(stringMember(j, "s"), "t");
  EXPECT_FALSE(stringMember(j, "n").has_value());
  EXPECT_EQ(boolMember(j, "b"), false);
  EXPECT_FALSE(boolMember(j, "s").has_value());
  EXPECT_NE(objectMember(j, "o"), nullptr);
  EXPECT_EQ(objectMember(j, "a"), nullptr);
  EXPECT_NE(arrayMember(j, "a"), nullptr);
  EXPECT_EQ(memberOf(Json::array(), "s"), nullptr);
}

TEST(Json, DumpReplacesInvalidUtf8InsteadOfThrowing) {
  Json j = {{"t", std::string("a\xFF")}};
  // 0xFF cannot occur in UTF-8; it is replaced by U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(dumpJson(j, 2), "{\n  \"t\": \"a\xEF\xBF\xBD\"\n}");
}

TEST(SecureBuffer, AppendKeepsContentAcrossGrowth) {
  SecureBuffer buffer(std::string_view("secret"));
  for (int i = 0; i < 100; ++i) buffer.append(bytesOf("-more"));
  EXPECT_EQ(buffer.size(), 6u + 500u);
  EXPECT_EQ(buffer.view().substr(0, 11), "secret-more");
  buffer.clear();
  EXPECT_TRUE(buffer.empty());
}

TEST(SecureWipe, ZeroesTheBytes) {
  std::string s = "password";
  std::string copy = s;
  char* data = s.data();
  std::size_t size = s.size();
  // Works on the raw bytes and leaves the string's length alone, whereas wipe() below also empties
  // the string.
  secureWipe(data, size);
  EXPECT_EQ(std::string(data, size), std::string(size, '\0'));
  wipe(copy);
  EXPECT_TRUE(copy.empty());
}

}  // namespace
}  // namespace sorvane
