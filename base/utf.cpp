/*
 * Converts text between UTF-8, UTF-16 and wide strings on top of two decoders that read one code
 * point at a time and two appenders that write one. The strict functions stop at the first
 * ill-formed piece and return nothing, while the lossy ones put U+FFFD in its place and go on.
 * Both decoders move the index forward even when they fail, which is what lets the lossy loops
 * end.
 */
#include "base/utf.h"

#include <cstdint>
#include <cstring>

namespace sorvane {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar value at `i`, advancing `i`. Ill-formed input gives
// false and advances past the maximal ill-formed prefix (at least one byte),
// so that lossy decoding emits one U+FFFD per broken piece.
bool decodeUtf8(std::string_view s, std::size_t& i, char32_t& out) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    out = b0;
    ++i;
    return true;
  }
  std::size_t need;
  char32_t cp;
  // Range allowed for the next continuation byte. Some lead bytes narrow it for the first one
  // only, which is enough to refuse overlong forms, surrogates and values above U+10FFFF before
  // they are assembled.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // UTF-16 surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    ++i;
    return false;
  }
  ++i;
  for (std::size_t k = 0; k < need; ++k) {
    if (i >= s.size()) return false;
    unsigned char b = byte(i);
    // The offending byte is not consumed, so the next call reads it as a possible start: E2
    // followed by 'x' gives one U+FFFD and then the x.
    if (b < lo || b > hi) return false;
    lo = 0x80;
    hi = 0xBF;
    // Each continuation byte adds six bits. For E2 82 AC, cp goes from 2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  out = cp;
  return true;
}

void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // Splits the 20 bits left after the subtraction into two halves. U+1F600 leaves 0xF600, whose
    // upper bits 0x3D give D83D and whose lower bits 0x200 give DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one scalar value from UTF-16; a lone surrogate gives false.
bool decodeUtf16(std::u16string_view s, std::size_t& i, char32_t& out) {
  char16_t u = s[i++];
  if (u < 0xD800 || u > 0xDFFF) {
    out = u;
    return true;
  }
  // A lead unit counts only when a trail unit follows. Otherwise just the lead has been consumed,
  // and the unit after it is decoded by the next call.
  if (u <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    out = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i]) - 0xDC00);
    ++i;
    return true;
  }
  return false;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  char32_t cp;
  while (i < text.size()) {
    // Runs of ASCII, most of any text, are passed over eight bytes at a time.
    std::uint64_t eight = 0;
    while (i + sizeof eight <= text.size()) {
      std::memcpy(&eight, text.data() + i, sizeof eight);
      // A set top bit in any of the eight bytes means that the block is not pure ASCII. memcpy is
      // used because the text need not be aligned for a 64-bit read.
      if ((eight & 0x8080808080808080u) != 0) break;
      i += sizeof eight;
    }
    // Handles the character at hand, including a tail of fewer than eight bytes, and then the
    // block test is tried again from the new position.
    if (i < text.size() && !decodeUtf8(text, i, cp)) return false;
  }
  return true;
}

std::optional<std::u16string> utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for the whole result, since no UTF-8 sequence yields more UTF-16 units than it has
  // bytes.
  out.reserve(text.size());
  std::size_t i = 0;
  char32_t cp;
  while (i < text.size()) {
    if (!decodeUtf8(text, i, cp)) return std::nullopt;
    appendUtf16(out, cp);
  }
  return out;
}

std::u16string utf8ToUtf16Lossy(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  char32_t cp;
  while (i < text.size()) appendUtf16(out, decodeUtf8(text, i, cp) ? cp : kReplacement);
  return out;
}

std::optional<std::string> utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // Only a lower bound: one unit can become up to three bytes, so the string may still grow.
  out.reserve(text.size());
  std::size_t i = 0;
  char32_t cp;
  while (i < text.size()) {
    if (!decodeUtf16(text, i, cp)) return std::nullopt;
    appendUtf8(out, cp);
  }
  return out;
}

std::string utf16ToUtf8Lossy(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  char32_t cp;
  while (i < text.size()) appendUtf8(out, decodeUtf16(text, i, cp) ? cp : kReplacement);
  return out;
}

// Counts without building the string. A broken piece counts as one unit, just like the U+FFFD that
// the lossy conversion writes for it, so the result equals the length of utf8ToUtf16Lossy's
// output.
std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  std::size_t i = 0;
  char32_t cp;
  while (i < text.size()) units += (decodeUtf8(text, i, cp) && cp >= 0x10000) ? 2 : 1;
  return units;
}

std::wstring widen(std::string_view text) {
  // wchar_t is a UTF-16 unit where it has two bytes, as on Windows. Elsewhere it holds a whole
  // code point, so no surrogate pairs are made.
  if constexpr (sizeof(wchar_t) == 2) {
    std::u16string u = utf8ToUtf16Lossy(text);
    return std::wstring(u.begin(), u.end());
  } else {
    std::wstring out;
    std::size_t i = 0;
    char32_t cp;
    while (i < text.size()) out.push_back(static_cast<wchar_t>(decodeUtf8(text, i, cp) ? cp : kReplacement));
    return out;
  }
}

std::string narrow(std::wstring_view text) {
  if constexpr (sizeof(wchar_t) == 2) {
    std::u16string u(text.begin(), text.end());
    return utf16ToUtf8Lossy(u);
  } else {
    std::string out;
    for (wchar_t c : text) {
      // wchar_t may be signed. The cast turns a negative value into one far above 0x10FFFF, which
      // the range check then replaces.
      auto cp = static_cast<char32_t>(c);
      appendUtf8(out, (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ? kReplacement : cp);
    }
    return out;
  }
}

}  // namespace sorvane
