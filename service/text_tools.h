#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::service {

// White space here includes the Unicode spaces people paste from web pages
// (no-break space, the U+2000 block, ideographic space, BOM).
bool isBlank(std::string_view text);
std::string_view trimText(std::string_view text);

// Sentences end at ".", "!" or "?" followed by white space, or at a line
// break. Each piece is trimmed; empty pieces are dropped.
std::vector<std::string> splitSentences(std::string_view text);
std::string joinSentences(std::span<const std::string> sentences);

struct WordSwap {
  // Lower case; may hold several words ("in order to").
  std::string_view from;
  // Empty removes the words together with one following space.
  std::string_view to;
};

// Replaces whole words, ignoring case. A capitalised or all-capitals source
// word gives the replacement the same case; a lower-case one keeps the
// replacement as written (so "i" can become "I").
std::string swapWords(std::string_view text, std::span<const WordSwap> swaps);

// Upper-cases the first letter of the text, of each line and of each
// sentence; collapses runs of blanks and removes blanks before punctuation.
std::string tidy(std::string_view text);
// Adds a full stop when the text ends in a letter or digit.
std::string withFinalStop(std::string_view text);
std::string capitalised(std::string_view text);

// At most `maxWords` words of `text`, without trailing punctuation.
std::string firstWords(std::string_view text, std::size_t maxWords);

}  // namespace sorvane::service
