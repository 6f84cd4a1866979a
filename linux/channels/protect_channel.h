#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/binary_messenger.h"
#include "base/channels/protect_channel_contract.h"
#include "base/secure_buffer.h"
#include "linux/channels/secret_service.h"

namespace sorvane {

inline constexpr auto& kProtectChannelName = protect_channel::kName;

// The largest input either method takes: 64 MiB.
inline constexpr std::size_t kMaxProtectBytes = 67'108'864;

// Authenticated with every protected blob, so that only this program's
// history opens with it (the Windows edition passes the same bytes to DPAPI
// as entropy). Not a key: the key lives in the Secret Service. Blobs sealed
// with other bytes never open, so this stays fixed for the life of the
// stored history.
inline constexpr std::array<std::uint8_t, 24> kProtectEntropy{'P', 'e', 'm', 'd', 'a', 'x', '.', 'C',
                                                              'a', 'p', 't', 'u', 'r', 'e', 'L', 'e',
                                                              'd', 'g', 'e', 'r', '.', 'k', '3', 'x'};

// The Secret Service item holding the key: its name and its label.
inline constexpr char kProtectKeyName[] = "history";
inline constexpr char kProtectKeyLabel[] = "Sorvane history key";

struct ProtectKey {
  SecretOutcome outcome;
  // kProtectKeyBytes bytes when outcome.status is ok.
  SecureBuffer key;
};

// The key from the Secret Service. With `createWhenMissing`, a missing key is
// made from the secure random source and stored first; a key that cannot be
// read is never replaced (that would lose every blob sealed with it). A
// stored item of the wrong size reads as failed. Blocking: workers only.
ProtectKey loadProtectKey(bool createWhenMissing);

// The host end of "tolvik/protect" on Linux: seals and opens bytes with
// AES-256-GCM (protected_blob.h) under a key kept in the user's Secret
// Service. The key lookup and the cipher run on the loop's workers; each call
// is answered later on the loop. Keys and plain bytes are wiped after use.
// Loop thread only.
class ProtectChannel {
 public:
  explicit ProtectChannel(BinaryMessenger& messenger);
  // Removes the handler.
  ~ProtectChannel();
  ProtectChannel(const ProtectChannel&) = delete;
  ProtectChannel& operator=(const ProtectChannel&) = delete;

 private:
  BinaryMessenger& messenger_;
};

}  // namespace sorvane
