#pragma once

#include <array>
#include <cstddef>

#include "base/binary_messenger.h"
#include "base/channels/protect_channel_contract.h"

namespace sorvane {

inline constexpr auto& kProtectChannelName = protect_channel::kName;

// The largest input either method takes: 64 MiB.
inline constexpr std::size_t kMaxProtectBytes = 67'108'864;

// Mixed into every protected blob, so that only this program's history opens
// with it (DPAPI's application discriminator; not a key: the keys are the
// Windows user's). Blobs protected with other bytes never unprotect, so this
// stays fixed for the life of the stored history.
inline constexpr std::array<char, 24> kProtectEntropy{'P', 'e', 'm', 'd', 'a', 'x', '.', 'C', 'a', 'p', 't', 'u',
                                                      'r', 'e', 'L', 'e', 'd', 'g', 'e', 'r', '.', 'k', '3', 'x'};
// Stored inside each protected blob.
inline constexpr wchar_t kProtectDescription[] = L"Sorvane history";

// The host end of "tolvik/protect": encrypts and decrypts bytes for the
// current Windows user with DPAPI. Every call is answered before the handler
// returns; plain bytes are wiped from host memory once answered. Main thread
// only.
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
