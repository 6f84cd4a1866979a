/*
 * Works through UTF-8 text one character at a time, with a single decoder behind the trimming,
 * case folding, searching and truncation. That decoder alone judges what is well formed, and each
 * caller decides what a bad byte means: trimming stops at it, folding copies it, truncation counts
 * it as one unit. The search class settles its method at construction: an ASCII query gets a shift
 * table and is matched in place, while any other non-empty query makes each search fold the text
 * first.
 */
#include "app/services/unicode_text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace sorvane {

namespace {

struct Decoded {
  char32_t codePoint;
  std::size_t length;
};

// One well-formed UTF-8 sequence at `at`, or none.
std::optional<Decoded> decodeAt(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  // The lead byte is read before any bounds check, so callers must pass a position inside the
  // text.
  std::uint8_t lead = byte(at);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    std::uint8_t next = byte(at + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: C3 89 gives 0x03, then 0x03 << 6 | 0x09 = 0xC9.
    cp = (cp << 6) | (next & 0x3F);
  }
  // A value below the minimum was written with more bytes than it needs: C1 81 would decode to
  // 0x41, a second spelling of "A". Surrogates and values past the Unicode range are refused too.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, length};
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isWhitespace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000 || cp == 0xFEFF;
}

char32_t toLower(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  if (cp < 0xC0) return cp;
  // 0xD7 is the multiplication sign, which sits among the capitals and has no lower case.
  if (cp <= 0xDE) return cp == 0xD7 ? cp : cp + 32;
  // Latin Extended-A pairs upper and lower case on neighbouring code points;
  // the parity flips in the middle of the block, and a few are unpaired.
  if ((cp >= 0x100 && cp <= 0x12F) || (cp >= 0x132 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) {
    // Even code points are the capitals here, so 0x100 becomes 0x101. 0x130 stays unfolded on
    // purpose of the ranges: turning it into ASCII "i" would break the byte-wise search, which
    // relies on ASCII coming only from ASCII.
    return cp % 2 == 0 ? cp + 1 : cp;
  }
  if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) return cp % 2 == 1 ? cp + 1 : cp;
  if (cp == 0x178) return 0xFF;
  if (cp == 0x386) return 0x3AC;
  if (cp >= 0x388 && cp <= 0x38A) return cp + 37;
  if (cp == 0x38C) return 0x3CC;
  if (cp == 0x38E || cp == 0x38F) return cp + 63;
  // 0x3A2 is unassigned; adding 32 would turn it into the final sigma.
  if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) return cp + 32;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 80;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 32;
  return cp;
}

}  // namespace

std::string_view trimWhitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto decoded = decodeAt(text, begin);
    if (!decoded || !isWhitespace(decoded->codePoint)) break;
    begin += decoded->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back over continuation bytes to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    auto decoded = decodeAt(text, start);
    // The character must end exactly at `end`. With a space followed by a stray 0x80, the step
    // back lands on the space, whose length of 1 falls short of `end`, so both bytes stay.
    if (!decoded || start + decoded->length != end || !isWhitespace(decoded->codePoint)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string foldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    auto decoded = decodeAt(text, at);
    if (!decoded) {
      // Moving on by a single byte lets decoding pick up again at the next well-formed character.
      out += text[at++];
      continue;
    }
    appendUtf8(out, toLower(decoded->codePoint));
    at += decoded->length;
  }
  return out;
}

FoldedSearch::FoldedSearch(std::string query) : query_(std::move(query)) {
  for (char c : query_) ascii_ = ascii_ && static_cast<std::uint8_t>(c) < 0x80;
  // An empty query must leave here, since `size() - 1` below would wrap around.
  if (!ascii_ || query_.empty()) return;
  // A window longer than a shift can say moves on by at most 255 bytes.
  const std::size_t last = query_.size() - 1;
  shift_.fill(static_cast<std::uint8_t>(std::min<std::size_t>(query_.size(), 255)));
  // The last position is left out because its distance would be 0 and the search would stand
  // still. Later occurrences overwrite earlier ones, which keeps the smallest distance: "abca"
  // gives a = 3, b = 2, c = 1 and 4 for other letters.
  for (std::size_t i = 0; i < last; ++i) {
    auto distance = static_cast<std::uint8_t>(std::min<std::size_t>(last - i, 255));
    auto c = static_cast<std::uint8_t>(query_[i]);
    shift_[c] = distance;
    // The table is indexed with the raw text byte, so the capital needs the same distance as its
    // small letter.
    if (c >= 'a' && c <= 'z') shift_[c - 32] = distance;
  }
}

bool FoldedSearch::foundIn(std::string_view text) const {
  if (query_.empty()) return true;
  if (!ascii_) return foldCase(text).find(query_) != std::string::npos;
  const std::size_t length = query_.size();
  if (text.size() < length) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  // Horspool's search over the ASCII-lower-cased bytes.
  for (std::size_t at = 0; at + length <= text.size();) {
    std::size_t i = length;
    while (i > 0 && lower(text[at + i - 1]) == query_[i - 1]) --i;
    if (i == 0) return true;
    // Searching "cab" in "ABCAB", the first window ends in "C", whose distance is 2, and the
    // window at 2 matches. Distances are at least 1, so the loop ends.
    at += shift_[static_cast<std::uint8_t>(text[at + length - 1])];
  }
  return false;
}

std::string_view truncateToUtf16Units(std::string_view text, std::size_t maxUnits) {
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    auto decoded = decodeAt(text, at);
    std::size_t length = decoded ? decoded->length : 1;
    // Code points from 0x10000 take a surrogate pair in UTF-16. With a limit of 3, two letters and
    // an emoji would need 4 units, so only the letters are kept.
    std::size_t width = decoded && decoded->codePoint >= 0x10000 ? 2 : 1;
    if (units + width > maxUnits) break;
    units += width;
    at += length;
  }
  return text.substr(0, at);
}

}  // namespace sorvane
