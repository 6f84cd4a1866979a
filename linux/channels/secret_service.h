#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/secure_buffer.h"

namespace sorvane {

// The items this program keeps in the Secret Service (libsecret). Each kind
// has its own schema, so a lookup of one never finds an item of the other.
enum class SecretItemKind {
  // A credential of "tolvik/credentials", found by its target name.
  credential,
  // The key of "tolvik/protect", found by its name.
  protectKey,
};

enum class SecretStatus { ok, notFound, failed };

// The outcome of one Secret Service call. `errorCode` is the code of the
// failure libsecret reported (meaningful only for `failed`), `errorMessage`
// its text for diagnostics.
struct SecretOutcome {
  SecretStatus status = SecretStatus::failed;
  int errorCode = 0;
  std::string errorMessage;
};

struct SecretLookup {
  SecretOutcome outcome;
  // The stored bytes exactly; empty unless `outcome.status` is ok.
  SecureBuffer secret;
};

// Blocking D-Bus round trips to the session's Secret Service: worker threads
// only, never the loop. Items go to the default collection; a store replaces
// the item with the same kind and name.
SecretLookup lookupSecret(SecretItemKind kind, std::string_view name);
SecretOutcome storeSecret(SecretItemKind kind, std::string_view name, std::string_view label,
                          std::span<const std::uint8_t> secret);
// `ok` also when no such item existed.
SecretOutcome clearSecret(SecretItemKind kind, std::string_view name);

}  // namespace sorvane
