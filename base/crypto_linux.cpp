/*
 * Backs Sha256 with an OpenSSL digest context and secureRandomBytes with getrandom; the
 * constructor and finish() both end in Impl::reset(), which leaves the context ready for the next
 * update().
 */
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include "base/crypto.h"

namespace sorvane {

struct Sha256::Impl {
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};
  // A null context from a failed EVP_MD_CTX_new is caught here too.
  void reset() {
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 unavailable");
  }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) { impl_->reset(); }
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(impl_->ctx.get(), bytes.data(), bytes.size());
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(impl_->ctx.get(), digest.data(), &size);
  impl_->reset();
  return digest;
}

bool secureRandomBytes(std::span<std::uint8_t> out) noexcept {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // getrandom may give fewer bytes than asked for, so the loop goes on from `filled`; a call
    // interrupted by a signal is repeated.
    ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace sorvane
