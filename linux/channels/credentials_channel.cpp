#include "linux/channels/credentials_channel.h"

#include <memory>
#include <string>
#include <utility>

#include "base/channels/credentials_channel_contract.h"
#include "base/secure_buffer.h"
#include "base/sensitive_call.h"
#include "base/task.h"
#include "linux/channels/secret_service.h"

namespace sorvane {

namespace {

// The same limit as the Windows edition's (Credential Manager's blob limit),
// so that a secret stored on one edition fits on the other.
constexpr std::size_t kMaxSecretBytes = 2560;

constexpr std::string_view kOlderSessionTargets[] = {"Nerimo/Session"};
constexpr std::string_view kOlderApiKeyTargets[] = {"Nerimo/OpenAIApiKey", "Tolvik/OpenAIApiKey"};

constexpr CredentialSlotTargets kSessionSlot{credentials_channel::kSession, "Sorvane/Session", "Sorvane sign-in",
                                             kOlderSessionTargets};
constexpr CredentialSlotTargets kApiKeySlot{credentials_channel::kApiKey, "Sorvane/OpenAIApiKey", "OpenAI API key",
                                            kOlderApiKeyTargets};

void replyFailure(MethodResultSink& result, std::string_view code, const char* message, const SecretOutcome& outcome) {
  result.error(code, std::string(message), EncodableValue(std::to_string(outcome.errorCode)));
}

// A secret found only under an older name moves to the current one. Only the
// first older item found is moved; if it cannot be stored under the current
// name, it stays where it is. Any failure here is left to the read after it.
void carryOver(const CredentialSlotTargets& slot) {
  if (lookupSecret(SecretItemKind::credential, slot.target).outcome.status != SecretStatus::notFound) return;
  for (std::string_view older : slot.olderTargets) {
    SecretLookup previous = lookupSecret(SecretItemKind::credential, older);
    if (previous.outcome.status != SecretStatus::ok) continue;
    bool stored = storeSecret(SecretItemKind::credential, slot.target, slot.label, previous.secret.bytes()).status ==
                  SecretStatus::ok;
    previous.secret.clear();
    if (stored) clearSecret(SecretItemKind::credential, older);
    return;
  }
}

Task<void> answerRead(const CredentialSlotTargets* slot, std::unique_ptr<MethodResultSink> result) {
  auto work = [slot] {
    carryOver(*slot);
    return lookupSecret(SecretItemKind::credential, slot->target);
  };
  SecretLookup lookup = co_await inBackground(std::move(work));
  switch (lookup.outcome.status) {
    case SecretStatus::notFound:
      result->success();
      break;
    case SecretStatus::failed:
      replyFailure(*result, "read_failed", "Could not read the stored secret.", lookup.outcome);
      break;
    case SecretStatus::ok: {
      // Filled in place: a string moved into the value could leave its short
      // contents behind in the moved-from object.
      EncodableValue secret{std::string()};
      secret.getIf<std::string>()->assign(lookup.secret.view());
      lookup.secret.clear();
      result->success(secret);
      wipeValue(secret);
      break;
    }
  }
}

Task<void> answerWrite(const CredentialSlotTargets* slot, SecureBuffer secret,
                       std::unique_ptr<MethodResultSink> result) {
  auto work = [slot, secret = std::move(secret)]() mutable {
    SecretOutcome outcome = storeSecret(SecretItemKind::credential, slot->target, slot->label, secret.bytes());
    secret.clear();
    return outcome;
  };
  SecretOutcome outcome = co_await inBackground(std::move(work));
  if (outcome.status == SecretStatus::ok) {
    result->success();
  } else {
    replyFailure(*result, "write_failed", "Could not save the secret.", outcome);
  }
}

Task<void> answerDelete(const CredentialSlotTargets* slot, std::unique_ptr<MethodResultSink> result) {
  auto work = [slot] {
    for (std::string_view older : slot->olderTargets) clearSecret(SecretItemKind::credential, older);
    return clearSecret(SecretItemKind::credential, slot->target);
  };
  SecretOutcome outcome = co_await inBackground(std::move(work));
  if (outcome.status == SecretStatus::failed) {
    replyFailure(*result, "delete_failed", "Could not remove the stored secret.", outcome);
  } else {
    result->success();
  }
}

void handle(MethodCall& call, std::unique_ptr<MethodResultSink> result) {
  // The channel predates the session slot: a call that names no slot is
  // about the API key.
  const CredentialSlotTargets* slot = &kApiKeySlot;
  if (const EncodableValue* named =
          call.arguments.asMap() ? call.arguments.find(credentials_channel::kSlot) : nullptr) {
    const std::string* name = named->asString();
    slot = name ? findCredentialSlot(*name) : nullptr;
    if (!slot) {
      result->error("invalid_slot", std::string("Unknown credential slot."));
      return;
    }
  }
  if (call.method == credentials_channel::kRead) {
    spawn(answerRead(slot, std::move(result)));
  } else if (call.method == credentials_channel::kWrite) {
    const EncodableValue* key = call.arguments.asMap() ? call.arguments.find(credentials_channel::kKey) : nullptr;
    const std::string* text = key ? key->asString() : nullptr;
    if (!text || text->empty() || text->size() > kMaxSecretBytes) {
      result->error("invalid_key", std::string("The secret is missing or too long."));
      return;
    }
    spawn(answerWrite(slot, SecureBuffer(*text), std::move(result)));
  } else if (call.method == credentials_channel::kDelete) {
    spawn(answerDelete(slot, std::move(result)));
  } else {
    result->notImplemented();
  }
}

}  // namespace

const CredentialSlotTargets* findCredentialSlot(std::string_view slot) {
  if (slot == kSessionSlot.slot) return &kSessionSlot;
  if (slot == kApiKeySlot.slot) return &kApiKeySlot;
  return nullptr;
}

CredentialsChannel::CredentialsChannel(BinaryMessenger& messenger) : messenger_(messenger) {
  setDeferredSensitiveHandler(messenger_, kCredentialsChannelName, handle);
}

CredentialsChannel::~CredentialsChannel() { setDeferredSensitiveHandler(messenger_, kCredentialsChannelName, nullptr); }

}  // namespace sorvane
