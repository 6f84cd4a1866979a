#pragma once

#include <cstddef>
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

// The longest prefix of `text` that is at most `maxUnits` UTF-16 code units
// long and does not split a character.
std::string_view truncateToUtf16Units(std::string_view text, std::size_t maxUnits);

}  // namespace sorvane
