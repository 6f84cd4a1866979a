/*
 * Holds the platform-independent crypto helpers, built on the incremental Sha256 class and on
 * secureRandomBytes, whose false result becomes an exception here.
 */
#include "base/crypto.h"

#include <stdexcept>

namespace sorvane {

Sha256Digest Sha256::of(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish();
}

std::string toHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High half first: 0xAB gives 10, then 11, so "ab".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::vector<std::uint8_t> secureRandom(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  if (!secureRandomBytes(out)) throw std::runtime_error("the system's secure random source failed");
  return out;
}

}  // namespace sorvane
