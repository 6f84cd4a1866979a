/*
 * Seals and opens blobs with AES-256-GCM through OpenSSL's EVP calls. Both directions run the same
 * path: startCipher sets the key, nonce and direction and feeds in the authenticated bytes, then
 * transform runs the payload through. They part at the tag, which sealing reads after the final
 * step and opening hands over before it. Nothing is kept between calls, and a failure at any step
 * gives an empty optional, never partial output.
 */
#include "linux/channels/protected_blob.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "base/crypto.h"
#include "base/secure_buffer.h"

namespace sorvane {

namespace {

struct CipherContextFree {
  // Also clears the expanded key schedule.
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using UniqueCipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// OpenSSL takes lengths as int: larger inputs go in pieces.
constexpr std::size_t kChunkBytes = INT_MAX / 2;

// The null output pointer makes EVP_CipherUpdate take the bytes as additional data, covered by the
// tag but not encrypted. An empty span makes no call and succeeds.
bool addAuthenticated(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> bytes) {
  int unused = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kChunkBytes) {
    std::size_t piece = std::min(kChunkBytes, bytes.size() - at);
    if (EVP_CipherUpdate(context, nullptr, &unused, bytes.data() + at, static_cast<int>(piece)) != 1) return false;
  }
  return true;
}

// Runs the cipher over `in` into `out` (same length; GCM adds no padding).
bool transform(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> in, std::uint8_t* out) {
  for (std::size_t at = 0; at < in.size(); at += kChunkBytes) {
    // With kChunkBytes at 1,073,741,823, an input of 1,610,612,736 bytes goes in two pieces, the
    // second of 536,870,913 bytes. Each piece fits an int, so the cast loses nothing.
    std::size_t piece = std::min(kChunkBytes, in.size() - at);
    int written = 0;
    if (EVP_CipherUpdate(context, out + at, &written, in.data() + at, static_cast<int>(piece)) != 1 ||
        static_cast<std::size_t>(written) != piece) {
      return false;
    }
  }
  return true;
}

UniqueCipherContext startCipher(std::span<const std::uint8_t> key, const std::uint8_t* nonce, bool encrypt,
                                std::span<const std::uint8_t> context) {
  UniqueCipherContext cipher(EVP_CIPHER_CTX_new());
  if (!cipher) return nullptr;
  int mode = encrypt ? 1 : 0;
  // The cipher is chosen first without key or nonce, because the nonce length can only be set on a
  // context that has its cipher, and must be set before the nonce is read. The second init passes
  // a null cipher to keep that choice.
  if (EVP_CipherInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, mode) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kProtectNonceBytes), nullptr) != 1 ||
      EVP_CipherInit_ex(cipher.get(), nullptr, nullptr, key.data(), nonce, mode) != 1) {
    return nullptr;
  }
  // The tag covers the version byte and the context bytes in this order, ahead of the payload.
  // Sealing and opening both come through here, so they can't disagree; changing the order would
  // make stored blobs unreadable.
  const std::uint8_t version = kProtectedBlobVersion;
  if (!addAuthenticated(cipher.get(), std::span(&version, 1)) || !addAuthenticated(cipher.get(), context)) {
    return nullptr;
  }
  return cipher;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> sealBlob(std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t> context,
                                                  std::span<const std::uint8_t> plain) {
  if (key.size() != kProtectKeyBytes) return std::nullopt;
  // For 100 plain bytes the blob has 29 + 100 = 129 bytes: version at 0, nonce at 1, ciphertext at
  // 13, tag at 113.
  std::vector<std::uint8_t> blob(kProtectedBlobOverhead + plain.size());
  blob[0] = kProtectedBlobVersion;
  std::uint8_t* nonce = blob.data() + 1;
  std::uint8_t* sealed = nonce + kProtectNonceBytes;
  std::uint8_t* tag = sealed + plain.size();
  // Each blob needs a fresh nonce: using one twice under the same key breaks both the secrecy and
  // the authentication of GCM.
  if (!secureRandomBytes(std::span(nonce, kProtectNonceBytes))) return std::nullopt;
  UniqueCipherContext cipher = startCipher(key, nonce, true, context);
  // GCM writes nothing in the final step; the buffer is only for the API.
  std::uint8_t finalOut[16];
  int finalBytes = 0;
  if (!cipher || !transform(cipher.get(), plain, sealed) ||
      EVP_CipherFinal_ex(cipher.get(), finalOut, &finalBytes) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kProtectTagBytes), tag) != 1) {
    // Partly written ciphertext says nothing, but nothing half-done leaves.
    wipe(blob);
    return std::nullopt;
  }
  return blob;
}

std::optional<std::vector<std::uint8_t>> openBlob(std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t> context,
                                                  std::span<const std::uint8_t> blob) {
  // The length is checked before blob[0] is read, and it also keeps the subtraction below from
  // wrapping. A blob of exactly 29 bytes passes and, if its tag holds, opens to an empty vector,
  // which differs from the empty optional of a failure.
  if (key.size() != kProtectKeyBytes || blob.size() < kProtectedBlobOverhead || blob[0] != kProtectedBlobVersion) {
    return std::nullopt;
  }
  const std::uint8_t* nonce = blob.data() + 1;
  std::size_t plainBytes = blob.size() - kProtectedBlobOverhead;
  std::span<const std::uint8_t> sealed(nonce + kProtectNonceBytes, plainBytes);
  // OpenSSL's control call takes a mutable pointer for the expected tag.
  std::uint8_t tag[kProtectTagBytes];
  std::copy_n(sealed.data() + plainBytes, kProtectTagBytes, tag);

  std::vector<std::uint8_t> plain(plainBytes);
  UniqueCipherContext cipher = startCipher(key, nonce, false, context);
  std::uint8_t finalOut[16];
  int finalBytes = 0;
  // The tag is checked in the final step; until it passes, the output is
  // unauthenticated and must not leave here.
  if (!cipher || !transform(cipher.get(), sealed, plain.data()) ||
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kProtectTagBytes), tag) != 1 ||
      EVP_CipherFinal_ex(cipher.get(), finalOut, &finalBytes) != 1) {
    wipe(plain);
    return std::nullopt;
  }
  return plain;
}

}  // namespace sorvane
