#pragma once

// UTF-8 and UTF-16 for captured text and suggestions: converted straight
// into a buffer of the final size, so that no intermediate copy is left
// unwiped. Ill-formed input becomes U+FFFD.

#include <string>
#include <string_view>

namespace sorvane {

std::wstring toUtf16(std::string_view text);
std::string toUtf8(std::wstring_view text);

}  // namespace sorvane
