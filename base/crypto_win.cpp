/*
 * Backs SHA-256 and secure random bytes with the Windows CNG library. Each Sha256 owns one
 * algorithm provider and one hash handle, and a constructed object holds both. Hashing and random
 * filling walk their span in pieces, because CNG takes 32-bit lengths.
 */
#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

#include "base/crypto.h"

namespace sorvane {

// CNG hash object. BCRYPT_HASH_REUSABLE_FLAG lets finish() start over
// without re-creating the handle.
struct Sha256::Impl {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  Impl() {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, BCRYPT_HASH_REUSABLE_FLAG))) {
      // The destructor does not run when the constructor throws, so a provider opened before
      // BCryptCreateHash failed is closed here.
      if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
      throw std::runtime_error("SHA-256 unavailable");
    }
  }
  ~Impl() {
    BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  // BCryptHashData takes a ULONG length: feed large inputs in pieces.
  constexpr std::size_t kPiece = 1u << 30;
  while (!bytes.empty()) {
    // With pieces of 1 GiB, an input of 2.5 GiB goes in as 1, 1 and 0.5 GiB.
    std::size_t n = bytes.size() < kPiece ? bytes.size() : kPiece;
    BCryptHashData(impl_->hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(n), 0);
    bytes = bytes.subspan(n);
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  BCryptFinishHash(impl_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  return digest;
}

bool secureRandomBytes(std::span<std::uint8_t> out) noexcept {
  constexpr std::size_t kPiece = 1u << 30;
  // An empty span skips the loop and counts as success.
  while (!out.empty()) {
    std::size_t n = out.size() < kPiece ? out.size() : kPiece;
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return false;
    out = out.subspan(n);
  }
  return true;
}

}  // namespace sorvane
