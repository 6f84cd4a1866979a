/*
 * Converts between UTF-8 and UTF-16 with two calls each way: the first, without a buffer, returns
 * the size, and the second fills a string of exactly that size.
 */
#include "host/desktop/text_conversion.h"

#include <windows.h>

namespace sorvane {

std::wstring toUtf16(std::string_view text) {
  // The Windows converter treats a length of 0 as an error, so empty input is answered here.
  if (text.empty()) return {};
  int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
  if (units > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), units);
  return out;
}

std::string toUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  // A failed measuring call returns 0, which gives an empty string.
  std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes, nullptr,
                          nullptr);
  }
  return out;
}

}  // namespace sorvane
