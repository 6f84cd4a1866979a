#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// RFC 4648 section 5 alphabet, without padding.
std::string base64UrlEncode(std::span<const std::uint8_t> bytes);
// Accepts input with or without trailing padding; anything else malformed
// gives none.
std::optional<std::vector<std::uint8_t>> base64UrlDecode(std::string_view text);

}  // namespace sorvane
