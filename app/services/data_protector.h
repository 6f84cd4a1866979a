#pragma once

#include <cstdint>
#include <vector>

#include "base/binary_messenger.h"
#include "base/channels/protect_channel_contract.h"
#include "base/secure_buffer.h"
#include "base/task.h"

namespace sorvane {

inline constexpr auto& kProtectChannel = protect_channel::kName;

// Encrypts bytes for the current Windows account and decrypts them again.
// Loop thread only.
class DataProtector {
 public:
  virtual ~DataProtector() = default;

  // The protected blob of `plain`.
  virtual Task<std::vector<std::uint8_t>> protect(SecureBuffer plain) = 0;
  // The plain bytes of a blob that protect() made.
  virtual Task<SecureBuffer> unprotect(std::vector<std::uint8_t> blob) = 0;
};

// The host does the work: "protect" and "unprotect" on "tolvik/protect"
// with {"data": bytes}, answered with bytes. Failures are
// HistoryStoreExceptions: an error reply gives the message of the
// operation that failed, no handler "Encrypted history isn't available
// here.", a reply without a value "No data.". A reply of another type is
// not a storage failure and fails with std::runtime_error.
//
// An error reply, and a reply that cannot be decoded, count as refused.
// Calls use MethodChannel::invokeMethod rather than call(), whose completer
// keeps an unwiped copy of the reply; every copy of the data this side owns
// is wiped once it has been handed on.
class PlatformDataProtector final : public DataProtector {
 public:
  explicit PlatformDataProtector(BinaryMessenger& messenger) : messenger_(messenger) {}

  Task<std::vector<std::uint8_t>> protect(SecureBuffer plain) override;
  Task<SecureBuffer> unprotect(std::vector<std::uint8_t> blob) override;

 private:
  BinaryMessenger& messenger_;
};

}  // namespace sorvane
