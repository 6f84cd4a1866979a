#pragma once

#include <span>
#include <string_view>

#include "base/binary_messenger.h"
#include "base/channels/credentials_channel_contract.h"

namespace sorvane {

inline constexpr auto& kCredentialsChannelName = credentials_channel::kName;

// One place the app keeps a secret in: the generic credential it is stored
// under, the user name Credential Manager shows beside it, and the names
// earlier editions stored it under, in the order they are tried.
struct CredentialSlotTargets {
  std::string_view slot;
  const wchar_t* target;
  const wchar_t* userName;
  std::span<const wchar_t* const> olderTargets;
};

// The slots by their channel names, "session" and "apiKey"; null for any
// other name (compared exactly).
const CredentialSlotTargets* findCredentialSlot(std::string_view slot);

// The host end of "tolvik/credentials": reads, writes and deletes the app's
// secrets in the Windows Credential Manager, moving a secret stored under an
// older name to the current one on its first read. Every call is answered
// before the handler returns; no copy of a secret outlives the call. Main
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
