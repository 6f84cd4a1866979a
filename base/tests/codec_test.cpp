/*
 * Pins the byte layout of the standard codec and of the method-call layer above it. Tables of
 * hand-written bytes are run through the encoder and back through the decoder, and round trips
 * cover values too varied or too long to spell out. Other tests hand the decoder malformed,
 * truncated or strongly expanding input and expect a failed result instead of a value. The last
 * two tests check the accessors of EncodableValue and the ordering and equality that its use as a
 * map key depends on. Small builders make the large or deeply nested messages, and the tests share
 * no mutable state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "base/standard_codec.h"

namespace sorvane {

// Readable failure output for values.
void PrintTo(const EncodableValue& value, std::ostream* os) {
  // GoogleTest finds this overload by argument-dependent lookup, so it stays outside the unnamed
  // namespace below. The kind of a number is not printed: int32 1 and int64 1 both show as 1,
  // although they compare unequal.
  std::visit(
      [os](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // The chain is resolved at compile time for each alternative, so a branch is not
        // instantiated for types it does not suit. What reaches the final else must offer size(),
        // as the typed vectors do.
        if constexpr (std::is_same_v<T, std::monostate>) {
          *os << "null";
        } else if constexpr (std::is_same_v<T, std::string>) {
          *os << '"' << v << '"';
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          *os << '[';
          for (const EncodableValue& item : v) {
            // Recursion handles nesting, and the comma follows each item, so a list of 1 and 2
            // prints as [1,2,].
            PrintTo(item, os);
            *os << ',';
          }
          *os << ']';
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          *os << '{';
          for (const auto& [key, item] : v) {
            PrintTo(key, os);
            *os << ':';
            PrintTo(item, os);
            *os << ',';
          }
          *os << '}';
        } else if constexpr (std::is_arithmetic_v<T>) {
          *os << v;
        } else {
          *os << "typed list of " << v.size();
        }
      },
      value.variant());
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// Taking the first operand by value lets the function append in place and return it, so calls can
// be nested, as the float64 list row does to join a header and two doubles.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Little-endian IEEE 754 forms, written out by hand.
const Bytes kOneF64 = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F};
// 2.0 has the bit pattern 0x4000000000000000, so with the low byte first the single nonzero byte
// comes last.
const Bytes kTwoF64 = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40};
// 1.0f is 0x3F800000, low byte first.
const Bytes kOneF32 = {0x00, 0x00, 0x80, 0x3F};

// Ties a value to the exact bytes that the encoder must produce and the decoder must accept. The
// name goes into the failure trace.
struct Golden {
  const char* name;
  EncodableValue value;
  Bytes bytes;
};

// Each message is a type byte followed by its payload. Sizes up to 253 take one byte; 254
// announces a two-byte size and 255 a four-byte size, both low byte first. The string rows
// therefore sit on both sides of each switch: 253 and 254, then 65535 and 65536. In the last row
// 300 is 0x012C, written as 254, 0x2C, 0x01.
std::vector<Golden> goldenMessages() {
  // Zeros between a header and its numbers are padding counted from the start of the message. In
  // the row with "ab" and 1.0, the type byte 0x06 is at offset 6, so one zero at 7 puts the double
  // at 8. Padding is written even when no element follows, as the empty float64 list shows.
  return {
      {"null", EncodableValue(), {0x00}},
      {"true", true, {0x01}},
      {"false", false, {0x02}},
      {"int32 -1", std::int32_t{-1}, {0x03, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"int32 keeps its width", std::int32_t{0x01020304}, {0x03, 0x04, 0x03, 0x02, 0x01}},
      {"int64", std::int64_t{0x0102030405060708}, {0x04, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {"small int64 stays int64", std::int64_t{1}, {0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"float64 alone is padded to 8", 1.0, concat({0x06, 0, 0, 0, 0, 0, 0, 0}, kOneF64)},
      {"float64 after a string", EncodableList{"ab", 1.0},
       concat({0x0C, 0x02, 0x07, 0x02, 'a', 'b', 0x06, 0x00}, kOneF64)},
      {"float64 already aligned", EncodableList{"abc", std::int32_t{0}, 2.0},
       // 0C 03 | 07 03 a b c | 03 00 00 00 00 | 06 at 12, pad 3 to 16
       concat({0x0C, 0x03, 0x07, 0x03, 'a', 'b', 'c', 0x03, 0, 0, 0, 0, 0x06, 0, 0, 0}, kTwoF64)},
      {"empty string", "", {0x07, 0x00}},
      {"utf-8 string", "\xC3\xBC", {0x07, 0x02, 0xC3, 0xBC}},
      {"string of 253 bytes", std::string(253, 'x'), concat({0x07, 253}, Bytes(253, 'x'))},
      {"string of 254 bytes", std::string(254, 'x'), concat({0x07, 254, 0xFE, 0x00}, Bytes(254, 'x'))},
      {"string of 65535 bytes", std::string(65535, 'x'), concat({0x07, 254, 0xFF, 0xFF}, Bytes(65535, 'x'))},
      {"string of 65536 bytes", std::string(65536, 'x'),
       concat({0x07, 255, 0x00, 0x00, 0x01, 0x00}, Bytes(65536, 'x'))},
      {"uint8 list is not aligned", Bytes{1, 2, 255}, {0x08, 0x03, 0x01, 0x02, 0xFF}},
      {"int32 list",
       std::vector<std::int32_t>{1, -2},
       {0x09, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"int32 list aligned relative to the message",
       EncodableList{std::vector<std::int32_t>{7}},
       {0x0C, 0x01, 0x09, 0x01, 0x07, 0x00, 0x00, 0x00}},
      {"int64 list",
       std::vector<std::int64_t>{-1},
       {0x0A, 0x01, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"float32 list", std::vector<float>{1.0f}, concat({0x0E, 0x01, 0x00, 0x00}, kOneF32)},
      {"float64 list", std::vector<double>{1.0, 2.0}, concat(concat({0x0B, 0x02, 0, 0, 0, 0, 0, 0}, kOneF64), kTwoF64)},
      {"empty float64 list still pads", std::vector<double>{}, {0x0B, 0x00, 0, 0, 0, 0, 0, 0}},
      {"nested list and map",
       EncodableMap{{"a", EncodableList{true, nullptr}}, {"b", EncodableMap{}}},
       {0x0D, 0x02, 0x07, 0x01, 'a', 0x0C, 0x02, 0x01, 0x00, 0x07, 0x01, 'b', 0x0D, 0x00}},
      {"list of 300 nulls has a 3-byte count", EncodableList(300), concat({0x0C, 254, 0x2C, 0x01}, Bytes(300, 0))},
  };
}

// Both directions are held against the written bytes and not just against each other, so a mistake
// made alike in encoder and decoder would still show.
TEST(StandardCodec, EncodesAndDecodesGoldenBytes) {
  for (const Golden& golden : goldenMessages()) {
    SCOPED_TRACE(golden.name);
    EXPECT_EQ(encodeMessage(golden.value), golden.bytes);
    DecodeResult<EncodableValue> decoded = decodeMessage(golden.bytes);
    // This has to be a fatal assertion because the next lines dereference the result. It also ends
    // the loop, so rows after a failing one are not tried.
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, golden.value);
    // Checks the held alternative separately from operator==, so that an int64 1 cannot come back
    // as an int32.
    EXPECT_EQ(decoded->index(), golden.value.index());
  }
}

// Covers input that the decoder accepts although the encoder writes it differently: a size of 1 in
// the two-byte and four-byte forms, and padding bytes that are not zero.
TEST(StandardCodec, DecodesLongSizeFormsAndNonZeroPadding) {
  DecodeResult<EncodableValue> viaSize16 = decodeMessage(Bytes{0x07, 254, 0x01, 0x00, 'x'});
  ASSERT_TRUE(viaSize16.ok());
  EXPECT_EQ(*viaSize16, "x");
  DecodeResult<EncodableValue> viaSize32 = decodeMessage(Bytes{0x07, 255, 0x01, 0x00, 0x00, 0x00, 'x'});
  ASSERT_TRUE(viaSize32.ok());
  EXPECT_EQ(*viaSize32, "x");
  // The type byte is at 0 and the double at 8, so the seven bytes 1 to 7 are padding whose values
  // must be ignored.
  DecodeResult<EncodableValue> padded = decodeMessage(concat({0x06, 1, 2, 3, 4, 5, 6, 7}, kOneF64));
  ASSERT_TRUE(padded.ok());
  EXPECT_EQ(*padded, 1.0);
}

// A string of k bytes in front shifts what follows by k, and eight successive values of k reach
// every remainder modulo 8.
TEST(StandardCodec, AlignsFloatsAndTypedListsAtEveryOffset) {
  for (std::size_t k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    Bytes bytes = encodeMessage(EncodableList{std::string(k, 's'), 1.0});
    // 0C 02 | 07 k s... | 06 at 4+k, then zeros up to the next multiple of 8.
    const std::size_t typeAt = 4 + k;
    // Rounds the offset after the type byte up to a multiple of 8. For k = 3 the type is at 7 and
    // the value at 8, with no padding; for k = 4 the type is at 8 and the value at 16, after seven
    // zeros.
    const std::size_t valueAt = (typeAt + 1 + 7) / 8 * 8;
    // Must be fatal, since the iterator ranges below are valid only if the message has this
    // length.
    ASSERT_EQ(bytes.size(), valueAt + 8);
    EXPECT_EQ(bytes[typeAt], 0x06);
    EXPECT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(typeAt) + 1,
                    bytes.begin() + static_cast<std::ptrdiff_t>(valueAt)),
              Bytes(valueAt - typeAt - 1, 0));
    EXPECT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(valueAt), bytes.end()), kOneF64);

    Bytes floats = encodeMessage(EncodableList{std::string(k, 's'), std::vector<float>{1.0f}});
    // 0E at 4+k, count, then zeros up to the next multiple of 4.
    const std::size_t floatsAt = (typeAt + 2 + 3) / 4 * 4;
    // For k = 0 the type is at 4 and the count at 5, so (4 + 2 + 3) / 4 * 4 gives 8, after two
    // zeros. For k = 2 the header already ends at 8 and no padding is needed.
    ASSERT_EQ(floats.size(), floatsAt + 4);
    EXPECT_EQ(Bytes(floats.begin() + static_cast<std::ptrdiff_t>(floatsAt), floats.end()), kOneF32);
  }
}

// A call is two values back to back, the method name as a string and then the arguments. A reply
// starts with 0 and one value for success, or with 1 and the code, message and details for an
// error. No bytes at all means not implemented.
TEST(MethodCodec, EncodesAndDecodesGoldenEnvelopes) {
  const Bytes call = {0x07, 0x04, 'p', 'i', 'n', 'g', 0x0D, 0x01, 0x07, 0x01, 'n', 0x03, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(encodeMethodCall("ping", EncodableMap{{"n", std::int32_t{1}}}), call);
  DecodeResult<MethodCall> decodedCall = decodeMethodCall(call);
  ASSERT_TRUE(decodedCall.ok()) << decodedCall.error();
  EXPECT_EQ(decodedCall->method, "ping");
  EXPECT_EQ(decodedCall->arguments, (EncodableMap{{"n", std::int32_t{1}}}));

  // The arguments are aligned relative to the start of the whole call.
  const Bytes callWithFloat = concat({0x07, 0x02, 'g', 'o', 0x06, 0x00, 0x00, 0x00}, kTwoF64);
  // The name fills offsets 0 to 3 and the type byte is at 4, so three zeros bring the double to 8.
  EXPECT_EQ(encodeMethodCall("go", 2.0), callWithFloat);

  struct Envelope {
    const char* name;
    MethodResult result;
    Bytes bytes;
  };
  // An absent message and absent details are each written as a null byte, so an error carries
  // three items in any case. In the 1.0 row the envelope byte moves the type byte to offset 1,
  // leaving six zeros instead of seven.
  const std::vector<Envelope> envelopes = {
      {"success", MethodResult::success(std::int32_t{5}), {0x00, 0x03, 0x05, 0x00, 0x00, 0x00}},
      {"success counts the envelope byte for alignment", MethodResult::success(1.0),
       concat({0x00, 0x06, 0, 0, 0, 0, 0, 0}, kOneF64)},
      {"success with null", MethodResult::success(), {0x00, 0x00}},
      {"error",
       MethodResult::error("bad", "oops", std::int32_t{7}),
       {0x01, 0x07, 0x03, 'b', 'a', 'd', 0x07, 0x04, 'o', 'o', 'p', 's', 0x03, 0x07, 0x00, 0x00, 0x00}},
      {"error without message or details", MethodResult::error("e"), {0x01, 0x07, 0x01, 'e', 0x00, 0x00}},
      {"not implemented is the empty reply", MethodResult::notImplemented(), {}},
  };
  for (const Envelope& envelope : envelopes) {
    SCOPED_TRACE(envelope.name);
    EXPECT_EQ(encodeResultEnvelope(envelope.result), envelope.bytes);
    DecodeResult<MethodResult> decoded = decodeEnvelope(envelope.bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, envelope.result);
  }
  // The indices name rows of the table above, 3 for the full error and 0 for the first success, so
  // a row inserted before them shifts what is compared here.
  EXPECT_EQ(encodeErrorEnvelope("bad", "oops", std::int32_t{7}), envelopes[3].bytes);
  EXPECT_EQ(encodeSuccessEnvelope(std::int32_t{5}), envelopes[0].bytes);
}

// An error reply may carry one more value after the details, a string or null. The decoded result
// equals one built from code and message alone.
TEST(MethodCodec, AcceptsAStackTraceAsFourthErrorItem) {
  for (const Bytes& trace : {Bytes{0x07, 0x02, 'a', 't'}, Bytes{0x00}}) {
    DecodeResult<MethodResult> decoded = decodeEnvelope(concat({0x01, 0x07, 0x01, 'c', 0x07, 0x01, 'm', 0x00}, trace));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, MethodResult::error("c", "m"));
  }
}

// The keys of the outer map must stay strings, because the round-trip test dereferences asString()
// on each of them. That test also looks up "float64" and expects -0.0 first, and "int64" and
// expects an int64 second. The text with an embedded zero needs its explicit length of 10, or it
// would end after "nul".
EncodableValue everyKind() {
  return EncodableMap{
      {"null", nullptr},
      {"bools", EncodableList{true, false}},
      {"int32", EncodableList{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}},
      {"int64", EncodableList{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}},
      {"float64", EncodableList{-0.0, 1e-310, std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), std::nan("")}},
      {"text", EncodableList{"", "Grüße, 世界 🙂", std::string("nul\0inside", 10)}},
      {"bytes", EncodableList{Bytes{}, Bytes{0, 128, 255}}},
      {"int32 list", EncodableList{std::vector<std::int32_t>{}, std::vector<std::int32_t>{-5, 0, 5}}},
      {"int64 list", EncodableList{std::vector<std::int64_t>{}, std::vector<std::int64_t>{1LL << 40}}},
      {"float32 list", EncodableList{std::vector<float>{}, std::vector<float>{0.25f, -1e30f}}},
      {"float64 list", EncodableList{std::vector<double>{}, std::vector<double>{3.5, std::nan("")}}},
      {"empty containers", EncodableList{EncodableList{}, EncodableMap{}}},
      // Keys of every kind share one map.
      {"odd keys", EncodableMap{{nullptr, 1},
                                {std::int32_t{1}, 2},
                                {std::int64_t{1}, 3},
                                {2.5, 4},
                                {EncodableList{"k"}, 5},
                                {Bytes{1}, 6},
                                {true, 7}}},
      {"long", EncodableList{std::string(300, 'z'), std::vector<std::int32_t>(300, 9), EncodableList(300)}},
  };
}

TEST(StandardCodec, RoundTripsEveryKindOfValue) {
  const EncodableValue original = everyKind();
  const EncodableMap& map = *original.asMap();
  // Each entry makes its own round trip first, so a failure names the kind at fault; the whole map
  // follows further down.
  for (const auto& [key, value] : map) {
    SCOPED_TRACE(*key.asString());
    DecodeResult<EncodableValue> decoded = decodeMessage(encodeMessage(value));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, value);
  }
  // 70000 is above 65535, so both the string and the list need the four-byte size.
  const EncodableValue large = EncodableList{std::string(70000, 'z'), EncodableList(70000)};
  DecodeResult<EncodableValue> decodedLarge = decodeMessage(encodeMessage(large));
  ASSERT_TRUE(decodedLarge.ok()) << decodedLarge.error();
  EXPECT_EQ(*decodedLarge, large);

  DecodeResult<EncodableValue> whole = decodeMessage(encodeMessage(original));
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(*whole, original);
  // Doubles compare -0.0 and 0.0 as equal, so the sign is read directly.
  EXPECT_TRUE(std::signbit(std::get<double>(whole->find("float64")->asList()->at(0).variant())));
  EXPECT_TRUE(whole->find("int64")->asList()->at(1).holds<std::int64_t>());

  DecodeResult<MethodCall> call = decodeMethodCall(encodeMethodCall("ünïcode", original));
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call->method, "ünïcode");
  EXPECT_EQ(call->arguments, original);

  // The error carries no message but has details, so an absent message must come back as absent
  // and must not swallow the item after it.
  for (const MethodResult& result :
       {MethodResult::success(original), MethodResult::error("code", std::nullopt, original)}) {
    DecodeResult<MethodResult> decoded = decodeEnvelope(encodeResultEnvelope(result));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, result);
  }
}

// Encoding appends to the buffer and counts padding from the buffer's start, not from where the
// message begins. With one byte in front, the type is at 1 and six zeros lead to offset 8.
TEST(StandardCodec, EncodesAfterExistingBytesAlignedToTheBufferStart) {
  Bytes out = {0xAA};
  encodeMessageTo(1.0, out);
  EXPECT_EQ(out, concat({0xAA, 0x06, 0, 0, 0, 0, 0, 0}, kOneF64));
}

// Containers state their count up front and have no closing bytes, so repeating the opening and
// adding one leaf gives a complete message. For maps the opening also holds the null key, which
// leaves the next level as its value.
Bytes nested(std::size_t depth, Bytes open, Bytes leaf) {
  Bytes bytes;
  for (std::size_t i = 0; i < depth; ++i) bytes.insert(bytes.end(), open.begin(), open.end());
  return concat(bytes, leaf);
}

TEST(StandardCodec, RefusesMalformedMessages) {
  struct Refusal {
    const char* name;
    Bytes bytes;
  };
  // Several rows fail on arithmetic, not on an unknown type. The map claims two entries, which
  // need four values, but three bytes follow. The int32 list needs eight bytes after its padding
  // and has four. The float64 list claims 4294967295 elements of eight bytes, a product that does
  // not fit in 32 bits.
  const std::vector<Refusal> refusals = {
      {"empty input", {}},
      {"obsolete large-integer type", {0x05, 0x01, '1'}},
      {"unknown type", {0x0F}},
      {"unknown type 255", {0xFF}},
      {"unknown type inside a list", {0x0C, 0x01, 0x20}},
      {"string longer than the input", {0x07, 0x05, 'a'}},
      {"string with a 4 GiB size", {0x07, 255, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
      {"list counting more items than bytes", {0x0C, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
      {"map counting more entries than bytes", {0x0D, 0x02, 0x00, 0x00, 0x00}},
      {"int32 list longer than the input", {0x09, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
      {"float64 list whose byte size overflows", {0x0B, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
      {"uint8 list longer than the input", {0x08, 254, 0x00, 0x01, 0x00}},
      {"padding cut short", {0x06, 0x00, 0x00}},
      {"size cut short", {0x07, 254, 0x01}},
      {"trailing byte", {0x00, 0x00}},
      {"trailing garbage after a list", {0x0C, 0x00, 0xDE, 0xAD}},
      {"65 nested lists", nested(65, {0x0C, 0x01}, {0x00})},
      {"65 nested maps", nested(65, {0x0D, 0x01, 0x00}, {0x00})},
      {"a hundred thousand nested lists", nested(100000, {0x0C, 0x01}, {0x00})},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    DecodeResult<EncodableValue> decoded = decodeMessage(refusal.bytes);
    EXPECT_FALSE(decoded.ok());
    // The error text may be read only from a failed result.
    if (!decoded.ok()) {
      EXPECT_FALSE(decoded.error().empty());
    }
  }

  // Together with the row of 65 lists this fixes the limit from both sides: 64 containers around a
  // null still decode, one more does not.
  DecodeResult<EncodableValue> deepest = decodeMessage(nested(64, {0x0C, 0x01}, {0x00}));
  EXPECT_TRUE(deepest.ok()) << deepest.error();
}

// A list of `count` elements, each the same few bytes.
Bytes listOf(std::size_t count, const Bytes& element) {
  // The marker 255 selects the four-byte size even for small counts, so one header form serves
  // every size. The element is copied verbatim and must contain no alignment padding, which would
  // depend on its offset.
  Bytes out = {0x0C, 255};
  // Writes the low byte first: 4 << 20 is 0x00400000 and becomes 00 00 40 00. The count has to fit
  // in 32 bits.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(count >> shift));
  out.reserve(out.size() + count * element.size());
  for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), element.begin(), element.end());
  return out;
}

// A map of `count` distinct int32 keys, each to null.
Bytes mapOfInts(std::uint32_t count) {
  Bytes out = {0x0D, 255};
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(count >> shift));
  // Each entry takes six bytes, a type byte, four key bytes and a null, so 512 Ki keys make about
  // 3 MiB.
  for (std::uint32_t key = 0; key < count; ++key) {
    out.push_back(0x03);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(key >> shift));
    out.push_back(0x00);
  }
  return out;
}

// A tiny item on the wire can become a much larger value in memory, so a message may be well
// formed and still be refused for what it would expand to.
TEST(StandardCodec, BoundsTheDecodedSizeByTheMessageSize) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool decodes;
  };
  const std::string bigText(8 << 20, 'x');
  // The nested row spreads 4 Mi nulls over 4096 lists of 1024 each, so a limit applied to each
  // list alone would miss it; the total has to count.
  const Case cases[] = {
      // One byte each on the wire, a whole value each once decoded.
      {"4 Mi nulls", listOf(4 << 20, {0x00}), false},
      {"1 Mi empty lists", listOf(1 << 20, {0x0C, 0x00}), false},
      {"1 Mi empty maps", listOf(1 << 20, {0x0D, 0x00}), false},
      {"a map of 512 Ki int keys", mapOfInts(512 << 10), false},
      {"lists of nulls nested in a list", listOf(1 << 12, listOf(1 << 10, {0x00})), false},
      // Texts and typed lists take about what they take on the wire.
      {"an 8 MiB string", encodeMessage(EncodableValue(bigText)), true},
      {"a 4 MiB byte list", encodeMessage(EncodableValue(std::vector<std::uint8_t>(4 << 20, 7))), true},
      {"a 4 MiB string list", listOf(1 << 12, encodeMessage(EncodableValue(std::string(1000, 'y')))), true},
      // Small messages of small values stay within the fixed allowance.
      {"2000 booleans", listOf(2000, {0x01}), true},
      {"a map of 1000 int keys", mapOfInts(1000), true},
  };
  for (const Case& c : cases) {
    DecodeResult<EncodableValue> decoded = decodeMessage(c.bytes);
    EXPECT_EQ(decoded.ok(), c.decodes) << c.name << ": " << (decoded.ok() ? "" : decoded.error());
    // The same body is decoded again behind a success byte, which moves it by one offset. That
    // works because none of these cases contains a value that needs alignment.
    DecodeResult<MethodResult> envelope = decodeEnvelope([&] {
      Bytes wrapped = {0x00};
      wrapped.insert(wrapped.end(), c.bytes.begin(), c.bytes.end());
      return wrapped;
    }());
    EXPECT_EQ(envelope.ok(), c.decodes) << c.name << " in an envelope";
  }
}

TEST(StandardCodec, RefusesEveryTruncationOfValidMessages) {
  const Bytes message = encodeMessage(everyKind());
  // Mixes a string, a padded double and an int64 list, so that cuts fall inside sizes, padding and
  // numbers alike.
  const Bytes call = encodeMethodCall("call", EncodableList{"x", 1.5, std::vector<std::int64_t>{1}});
  const Bytes error = encodeErrorEnvelope("code", "message", EncodableMap{{"k", 2.0}});
  for (std::size_t n = 0; n < message.size(); ++n) {
    // The span covers the first n bytes without copying them. A fatal assertion stops at the first
    // accepted prefix instead of reporting each later one.
    ASSERT_FALSE(decodeMessage(std::span(message.data(), n)).ok()) << "prefix of " << n;
  }
  for (std::size_t n = 0; n < call.size(); ++n) {
    ASSERT_FALSE(decodeMethodCall(std::span(call.data(), n)).ok()) << "prefix of " << n;
  }
  // The empty prefix is the valid not-implemented reply.
  for (std::size_t n = 1; n < error.size(); ++n) {
    ASSERT_FALSE(decodeEnvelope(std::span(error.data(), n)).ok()) << "prefix of " << n;
  }
}

TEST(MethodCodec, RefusesMalformedCallsAndEnvelopes) {
  // Arguments are required even when they are null. The last row ends in two nulls, the first
  // being the arguments and the second one value too many.
  const std::vector<std::pair<const char*, Bytes>> calls = {
      {"name not a string", {0x03, 0x01, 0x00, 0x00, 0x00, 0x00}},
      {"no arguments", {0x07, 0x01, 'm'}},
      {"trailing byte", {0x07, 0x01, 'm', 0x00, 0x00}},
  };
  for (const auto& [name, bytes] : calls) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(decodeMethodCall(bytes).ok());
  }
  // The error rows go wrong one item at a time: code, message, missing details, stack trace, and a
  // fifth item after the permitted fourth.
  const std::vector<std::pair<const char*, Bytes>> envelopes = {
      {"unknown envelope byte", {0x02, 0x00}},
      {"success without a value", {0x00}},
      {"success with trailing byte", {0x00, 0x00, 0x00}},
      {"error code not a string", {0x01, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"error message neither string nor null", {0x01, 0x07, 0x01, 'c', 0x01, 0x00}},
      {"error without details", {0x01, 0x07, 0x01, 'c', 0x00}},
      {"stack trace not a string", {0x01, 0x07, 0x01, 'c', 0x00, 0x00, 0x01}},
      {"fifth error item", {0x01, 0x07, 0x01, 'c', 0x00, 0x00, 0x00, 0x00}},
  };
  for (const auto& [name, bytes] : envelopes) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(decodeEnvelope(bytes).ok());
  }
}

// Integers convert between widths when the value fits: int64 -7 reads as int32, while 1 << 40
// gives nullopt. Doubles, texts and bools are not turned into integers, nor an integer into a
// bool.
TEST(EncodableValue, AccessorsAcceptOnlyTheirKinds) {
  EXPECT_TRUE(EncodableValue("text").holds<std::string>());  // not a bool
  EXPECT_EQ(EncodableValue(std::int32_t{-3}).asInt64(), -3);
  EXPECT_EQ(EncodableValue(std::int64_t{1} << 40).asInt64(), std::int64_t{1} << 40);
  EXPECT_EQ(EncodableValue(std::int64_t{-7}).asInt32(), -7);
  EXPECT_EQ(EncodableValue(std::int64_t{1} << 40).asInt32(), std::nullopt);
  EXPECT_EQ(EncodableValue(1.0).asInt64(), std::nullopt);
  EXPECT_EQ(EncodableValue("1").asInt64(), std::nullopt);
  EXPECT_EQ(EncodableValue(true).asBool(), true);
  EXPECT_EQ(EncodableValue(std::int32_t{1}).asBool(), std::nullopt);
  EXPECT_EQ(EncodableValue(2.5).asDouble(), 2.5);
  EXPECT_EQ(EncodableValue().asString(), nullptr);

  const EncodableValue map = EncodableMap{{"id", "a1"}, {std::int32_t{1}, "number key"}};
  ASSERT_NE(map.find("id"), nullptr);
  EXPECT_EQ(*map.find("id")->asString(), "a1");
  EXPECT_EQ(map.find("missing"), nullptr);
  // The text "1" does not match the int32 key 1, and on a list the lookup gives null.
  EXPECT_EQ(map.find("1"), nullptr);
  EXPECT_EQ(EncodableValue(EncodableList{"id"}).find("id"), nullptr);
}

// Plain double comparison makes NaN unequal to itself, which would break lookup by key. Here NaN
// equals NaN and sorts above 1e308, and values of different kinds are never equal.
TEST(EncodableValue, OrdersTotallyAcrossKindsAndNaN) {
  EXPECT_NE(EncodableValue(std::int32_t{1}), EncodableValue(std::int64_t{1}));
  EXPECT_EQ(EncodableValue(std::nan("")), EncodableValue(std::nan("")));
  EXPECT_LT(EncodableValue(1e308), EncodableValue(std::nan("")));
  EXPECT_EQ(EncodableValue(std::vector<float>{NAN}), EncodableValue(std::vector<float>{NAN}));
  EncodableMap map;
  map[std::nan("")] = 1;
  map[std::nan("")] = 2;
  map[0.0] = 3;
  // The second NaN overwrites the first, so NaN and 0.0 are the two keys left.
  EXPECT_EQ(map.size(), 2u);
  // A list sorts before a longer one that it begins; in maps with equal keys the values decide.
  EXPECT_LT(EncodableValue(EncodableList{1}), EncodableValue(EncodableList{1, 0}));
  EXPECT_LT(EncodableValue(EncodableMap{{"a", 1}}), EncodableValue(EncodableMap{{"a", 2}}));
}

}  // namespace
}  // namespace sorvane
