#pragma once

#include <span>
#include <string_view>

#include "base/binary_messenger.h"
#include "base/channels/credentials_channel_contract.h"

namespace sorvane {

inline constexpr auto& kCredentialsChannelName = credentials_channel::kName;

// One place the app keeps a secret in: the name its Secret Service item is
// found by, the label the keyring manager shows for it, and the names earlier
// editions stored it under, in the order they are tried.
struct CredentialSlotTargets {
  std::string_view slot;
  std::string_view target;
  std::string_view label;
  std::span<const std::string_view> olderTargets;
};

// The slots by their channel names, "session" and "apiKey"; null for any
// other name (compared exactly).
const CredentialSlotTargets* findCredentialSlot(std::string_view slot);

// The host end of "tolvik/credentials" on Linux: reads, writes and deletes
// the app's secrets in the Secret Service, moving a secret stored under an
// older name to the current one on its first read. The D-Bus round trips run
// on the loop's workers; each call is answered later on the loop, also when
// this object is gone by then. No copy of a secret outlives its call. Loop
// thread only.
class CredentialsChannel {
 public:
  explicit CredentialsChannel(BinaryMessenger& messenger);
  // Removes the handler.
  ~CredentialsChannel();
  CredentialsChannel(const CredentialsChannel&) = delete;
  CredentialsChannel& operator=(const CredentialsChannel&) = delete;

 private:
  BinaryMessenger& messenger_;
};

}  // namespace sorvane
