/*
 * Trims, splits, rewrites and tidies UTF-8 text byte by byte. spaceAt decides what white space is
 * for trimming, sentence ends and word counting, while isWordChar sets the word bounds for
 * swapWords. Case changes touch ASCII letters only, so multi-byte characters pass through whole.
 * Nothing is kept between calls; trimText returns a view into the caller's buffer, the functions
 * that build text return new strings.
 */
#include "service/text_tools.h"

#include <algorithm>
#include <array>

namespace sorvane::service {

namespace {

// Length of the white-space character at the start of `text`, or 0.
std::size_t spaceAt(std::string_view text) {
  // Callers pass what is left of a text, which may be nothing; the 0 also ends their loops.
  if (text.empty()) return 0;
  char c = text[0];
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') return 1;
  // Each entry is one whole character of two or three bytes. trimText looks back three bytes at
  // most, so a longer entry would need a change there.
  static constexpr std::array<std::string_view, 16> kUnicodeSpaces = {
      "\xC2\xA0",     "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
      "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
      "\xE2\x80\x8B", "\xE2\x80\xAF", "\xE3\x80\x80", "\xEF\xBB\xBF"};
  for (std::string_view space : kUnicodeSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

// Bytes of multi-byte UTF-8 characters count as word characters, so that
// "café" stays one word.
bool isWordChar(char c) {
  // Where char is signed, bytes from 0x80 up are negative and the comparison would fail without
  // this cast.
  auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'' || u >= 0x80;
}

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
char upper(char c) { return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is folded to lower case; a capital in lowerPrefix would never match.
bool startsWithIgnoreCase(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (lower(text[i]) != lowerPrefix[i]) return false;
  }
  return true;
}

std::string matchCase(std::string_view source, std::string_view replacement) {
  std::string out(replacement);
  // One letter is not enough for all capitals: "I" replaced by "we are" gives "We are", not "WE
  // ARE". A source without any letter, such as "42", does not count either.
  bool allCaps = source.size() > 1 && std::none_of(source.begin(), source.end(), isLower) &&
                 std::any_of(source.begin(), source.end(), isUpper);
  if (allCaps) {
    std::transform(out.begin(), out.end(), out.begin(), upper);
  } else if (!source.empty() && isUpper(source[0]) && !out.empty()) {
    out[0] = upper(out[0]);
  }
  return out;
}

}  // namespace

// Empty text counts as blank.
bool isBlank(std::string_view text) {
  while (!text.empty()) {
    std::size_t n = spaceAt(text);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

std::string_view trimText(std::string_view text) {
  while (std::size_t n = spaceAt(text)) text.remove_prefix(n);
  // Trailing white space: step back over the longest space that ends here.
  while (!text.empty()) {
    std::size_t cut = 0;
    // A space can only be recognised from its first byte, so tails of one to three bytes are
    // tried. For a no-break space the tail A0 fails and C2 A0 matches, which cuts two bytes.
    for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
      // The space must fill the whole tail: in " b" the two-byte tail starts with a space of
      // length 1, so nothing is cut.
      if (spaceAt(text.substr(text.size() - len)) == len) cut = len;
    }
    if (cut == 0) break;
    text.remove_suffix(cut);
  }
  return text;
}

std::vector<std::string> splitSentences(std::string_view text) {
  std::vector<std::string> sentences;
  std::size_t start = 0;
  // Moves `start` on even when the piece is empty and dropped, so pieces never overlap.
  auto flush = [&](std::size_t end) {
    std::string_view piece = trimText(text.substr(start, end - start));
    if (!piece.empty()) sentences.emplace_back(piece);
    start = end;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      flush(i + 1);
    } else if ((c == '.' || c == '!' || c == '?') && (i + 1 == text.size() || spaceAt(text.substr(i + 1)) > 0)) {
      // The mark stays with its sentence. "v1.5" is not split, as a digit follows the dot, and
      // "Wait... go" is cut only after the third dot.
      flush(i + 1);
    }
  }
  // Takes the text after the last mark; when there is none, flush drops the empty piece.
  flush(text.size());
  return sentences;
}

std::string joinSentences(std::span<const std::string> sentences) {
  std::string out;
  for (const std::string& s : sentences) {
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

// Goes through the text once, and replacements are not searched again. The first matching entry
// wins, so a phrase must stand before a shorter entry that begins it, such as "in order to" before
// "in".
std::string swapWords(std::string_view text, std::span<const WordSwap> swaps) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (!isWordChar(text[i])) {
      out += text[i++];
      continue;
    }
    // False after a removal that handed its capital on: dropping "Really" from "Really good"
    // writes "G" and leaves `i` at "ood", which must be copied as it is.
    bool atWordStart = i == 0 || !isWordChar(text[i - 1]);
    bool swapped = false;
    if (atWordStart) {
      for (const WordSwap& swap : swaps) {
        std::string_view rest = text.substr(i);
        if (!startsWithIgnoreCase(rest, swap.from)) continue;
        std::size_t end = i + swap.from.size();
        // The match must end where the word ends, so "teh" leaves "tehran" alone.
        if (end < text.size() && isWordChar(text[end])) continue;
        if (swap.to.empty()) {
          if (end < text.size() && text[end] == ' ') ++end;
          // A removed word at a sentence start hands its capital on.
          if (end < text.size() && isUpper(text[i])) {
            out += upper(text[end]);
            ++end;
          }
        } else {
          out += matchCase(text.substr(i, swap.from.size()), swap.to);
        }
        i = end;
        swapped = true;
        break;
      }
    }
    if (!swapped) {
      // Copy the rest of this word untouched.
      while (i < text.size() && isWordChar(text[i])) out += text[i++];
    }
  }
  return out;
}

// Works in two passes, blanks first and capitals second, because the second looks one character
// past each mark. "hi  there , ok ." becomes "hi there, ok." and then "Hi there, ok."
std::string tidy(std::string_view text) {
  std::string collapsed;
  collapsed.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t') {
      // Keep one blank, none at a line's start or end and none before punctuation.
      std::size_t j = i;
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
      bool lineEdge =
          collapsed.empty() || collapsed.back() == '\n' || j == text.size() || text[j] == '\n' || text[j] == '\r';
      bool beforePunctuation = j < text.size() && std::string_view(",.;:!?").find(text[j]) != std::string_view::npos;
      if (!lineEdge && !beforePunctuation) collapsed += ' ';
      // The loop adds one, which lands on the first character after the run.
      i = j - 1;
      continue;
    }
    collapsed += c;
  }
  bool sentenceStart = true;
  for (std::size_t i = 0; i < collapsed.size(); ++i) {
    char c = collapsed[i];
    if (sentenceStart && isLower(c)) collapsed[i] = upper(c);
    if (c == '\n') {
      sentenceStart = true;
    } else if (c == '.' || c == '!' || c == '?') {
      // A mark inside a word or number, as in "3.5", starts no sentence.
      sentenceStart = i + 1 < collapsed.size() && (collapsed[i + 1] == ' ' || collapsed[i + 1] == '\n');
    } else if (c != ' ' && c != '"' && c != '(' && c != '\'') {
      // Blanks, quotes and an opening bracket keep the flag, so the letter after them gets the
      // capital; a digit clears it, so "3 apples" stays lower case.
      sentenceStart = false;
    }
  }
  return std::string(trimText(collapsed));
}

std::string withFinalStop(std::string_view text) {
  std::string out(trimText(text));
  if (!out.empty()) {
    char last = out.back();
    // Other endings stay as they are, including closing quotes and letters outside ASCII.
    if ((last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z') || (last >= '0' && last <= '9')) out += '.';
  }
  return out;
}

std::string capitalised(std::string_view text) {
  std::string out(text);
  if (!out.empty()) out[0] = upper(out[0]);
  return out;
}

// Any white space between words becomes one blank. Marks are stripped from the end of the result
// only: "Hello, big world." gives "Hello" for one word and "Hello, big world" for three.
std::string firstWords(std::string_view text, std::size_t maxWords) {
  std::string out;
  std::size_t words = 0;
  std::size_t i = 0;
  text = trimText(text);
  while (i < text.size() && words < maxWords) {
    while (i < text.size() && spaceAt(text.substr(i)) > 0) i += spaceAt(text.substr(i));
    std::size_t start = i;
    while (i < text.size() && spaceAt(text.substr(i)) == 0) ++i;
    if (i > start) {
      if (!out.empty()) out += ' ';
      out += text.substr(start, i - start);
      ++words;
    }
  }
  while (!out.empty() && std::string_view(".,;:!?").find(out.back()) != std::string_view::npos) out.pop_back();
  return out;
}

}  // namespace sorvane::service
