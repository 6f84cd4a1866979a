#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sorvane {

// The layout of a protected blob:
//   1 byte   format version (kProtectedBlobVersion)
//   12 bytes random nonce
//   n bytes  ciphertext (as long as the plain bytes)
//   16 bytes authentication tag
// sealed with AES-256-GCM. The version byte and the caller's context bytes
// are authenticated too, so a blob opened with other context bytes (or with a
// changed version) is refused like any tampered blob.
inline constexpr std::uint8_t kProtectedBlobVersion = 1;
inline constexpr std::size_t kProtectKeyBytes = 32;
inline constexpr std::size_t kProtectNonceBytes = 12;
inline constexpr std::size_t kProtectTagBytes = 16;
inline constexpr std::size_t kProtectedBlobOverhead = 1 + kProtectNonceBytes + kProtectTagBytes;

// Both need a key of kProtectKeyBytes bytes and give nothing for any other.
// sealBlob gives nothing only when the random source or OpenSSL fails;
// openBlob gives nothing for a blob that is truncated, of another version,
// tampered with, or sealed with another key or other context bytes. The plain
// bytes given back are the caller's to wipe.
std::optional<std::vector<std::uint8_t>> sealBlob(std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t> context,
                                                  std::span<const std::uint8_t> plain);
std::optional<std::vector<std::uint8_t>> openBlob(std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t> context,
                                                  std::span<const std::uint8_t> blob);

}  // namespace sorvane
