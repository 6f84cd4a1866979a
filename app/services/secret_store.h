#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/services/enum_names.h"
#include "base/channels/credentials_channel_contract.h"
#include "base/task.h"

namespace sorvane {

class BinaryMessenger;

// The credentials the host keeps for the app. The member name is what
// travels on the channel.
enum class CredentialSlot {
  session,  // the current session token
  apiKey,   // a credential of earlier versions; only ever deleted
};

struct CredentialSlotEntry {
  CredentialSlot member;
  std::string_view name;
};

template <>
struct EnumTable<CredentialSlot> {
  static constexpr std::array<CredentialSlotEntry, 2> entries{{
      {CredentialSlot::session, "session"},
      {CredentialSlot::apiKey, "apiKey"},
  }};
};

// The one failure type of the secret store; `message` is worded for the
// user. what() is "SecretStoreException: " + message.
class SecretStoreException : public std::runtime_error {
 public:
  explicit SecretStoreException(std::string message);

  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// The app's client of the host's credentials channel for one slot. A cheap
// view: the messenger must outlive it and every call it starts. Loop thread
// only.
class PlatformSecretStore {
 public:
  static constexpr std::string_view kChannel = credentials_channel::kName;

  PlatformSecretStore(BinaryMessenger& messenger, CredentialSlot slot) : messenger_(&messenger), slot_(slot) {}

  static PlatformSecretStore session(BinaryMessenger& messenger) { return {messenger, CredentialSlot::session}; }
  static PlatformSecretStore apiKey(BinaryMessenger& messenger) { return {messenger, CredentialSlot::apiKey}; }

  CredentialSlot slot() const { return slot_; }

  // The stored secret, or none when nothing is stored. The caller owns the
  // secret and wipes it when done.
  Task<std::optional<std::string>> read() const;
  // `key` is wiped once it has been handed to the channel.
  Task<void> write(std::string key) const;
  // The channel's "delete" (a reserved word in C++).
  Task<void> remove() const;

 private:
  BinaryMessenger* messenger_;
  CredentialSlot slot_;
};

}  // namespace sorvane
