#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256 (OpenSSL on Linux, CNG on Windows), so that a download
// can be hashed while it streams to disk.
class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes) {
    update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // Ends the digest; the object starts over afterwards.
  Sha256Digest finish();

  static Sha256Digest of(std::string_view bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string toHex(std::span<const std::uint8_t> bytes);

// Fills `out` from the operating system's secure source (getrandom on Linux,
// BCryptGenRandom on Windows). Returns false only if the system refuses.
[[nodiscard]] bool secureRandomBytes(std::span<std::uint8_t> out) noexcept;
// As above; throws std::runtime_error when the system refuses.
std::vector<std::uint8_t> secureRandom(std::size_t count);

}  // namespace sorvane
