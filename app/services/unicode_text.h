#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane {

// Removes leading and trailing white space: ASCII white space and the
// Unicode space characters (no-break space, the U+2000 block, ideographic
// space, byte-order mark...). Ill-formed UTF-8 is never treated as space.
std::string_view trimWhitespace(std::string_view text);

// Lower-cases ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters,
// the scripts program file names use in practice; everything else, including
// ill-formed bytes, is kept as it is.
std::string foldCase(std::string_view text);

// Finds a query, already folded with foldCase, in texts as foldCase would
// have folded them, without building the folded copies. An ASCII query
// (the usual case) is matched byte by byte: foldCase makes ASCII only out
// of ASCII and lower-cases it in place, so no other byte can take part in a
// match. Any other query falls back to folding the text.
class FoldedSearch {
 public:
  explicit FoldedSearch(std::string query);

  bool foundIn(std::string_view text) const;

 private:
  std::string query_;
  bool ascii_ = true;
  // How far the window may move on for the byte under its last position.
  std::array<std::uint8_t, 256> shift_{};
};

// The longest prefix of `text` that is at most `maxUnits` UTF-16 code units
// long and does not split a character.
std::string_view truncateToUtf16Units(std::string_view text, std::size_t maxUnits);

}  // namespace sorvane
