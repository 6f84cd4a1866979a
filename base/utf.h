#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane {

// Strict forms refuse ill-formed input (overlong forms, surrogates encoded in
// UTF-8, lone surrogates in UTF-16, truncated sequences); lossy forms put
// U+FFFD in place of each ill-formed piece.
bool isValidUtf8(std::string_view text);
std::optional<std::u16string> utf8ToUtf16(std::string_view text);
std::u16string utf8ToUtf16Lossy(std::string_view text);
std::optional<std::string> utf16ToUtf8(std::u16string_view text);
std::string utf16ToUtf8Lossy(std::u16string_view text);

// Length of a UTF-8 text in UTF-16 code units (the unit of the app's length
// limits); ill-formed pieces count as one unit each.
std::size_t utf16Length(std::string_view text);

// wchar_t is UTF-16 on Windows and UTF-32 elsewhere.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace sorvane
