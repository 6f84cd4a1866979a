/*
 * Answers calls that read, write or delete a secret kept as a generic credential in Windows. The
 * call is first matched to a slot, whose current target name takes every write. A read moves a
 * secret found under an older name before it looks at the current one, so the rest of the read
 * deals with one name only. The buffers CredReadW fills are wiped before they are released, and a
 * failed Windows call goes back with its error code.
 */
#include "host/channels/credentials_channel.h"

#include <windows.h>
// Needs the types windows.h declares.
#include <wincred.h>

#include <string>

#include "base/channels/credentials_channel_contract.h"
#include "base/secure_buffer.h"
#include "base/sensitive_call.h"
#include "base/win32_handles.h"

namespace sorvane {

namespace {

// Credential Manager's own limit for a generic credential's blob.
constexpr std::size_t kMaxSecretBytes = 2560;

constexpr const wchar_t* kOlderSessionTargets[] = {L"Nerimo/Session"};
constexpr const wchar_t* kOlderApiKeyTargets[] = {L"Nerimo/OpenAIApiKey", L"Tolvik/OpenAIApiKey"};

constexpr CredentialSlotTargets kSessionSlot{credentials_channel::kSession, L"Sorvane/Session", L"Sorvane sign-in",
                                             kOlderSessionTargets};
constexpr CredentialSlotTargets kApiKeySlot{credentials_channel::kApiKey, L"Sorvane/OpenAIApiKey", L"OpenAI API key",
                                            kOlderApiKeyTargets};

void replyWindowsError(MethodResultSink& result, std::string_view code, const char* message, DWORD error) {
  // The code travels as decimal text in the error's details: ERROR_ACCESS_DENIED, which is 5,
  // arrives as "5".
  result.error(code, std::string(message), EncodableValue(std::to_string(error)));
}

// Writes (or replaces) the slot's credential with `size` bytes at `blob`.
bool writeCredential(const CredentialSlotTargets& slot, BYTE* blob, std::size_t size) {
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.Flags = 0;
  credential.TargetName = const_cast<LPWSTR>(slot.target);
  credential.UserName = const_cast<LPWSTR>(slot.userName);
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  // The cast loses nothing: write() caps the size at kMaxSecretBytes, and carryOver() passes on a
  // size that was a DWORD already.
  credential.CredentialBlobSize = static_cast<DWORD>(size);
  credential.CredentialBlob = blob;
  return ::CredWriteW(&credential, 0) != FALSE;
}

// Must run before the credential is reset, because the blob lies inside the allocation that the
// reset gives back. A failed read or a credential without a blob leaves nothing to wipe.
void wipeBlob(const win::UniqueCredential& credential) {
  if (credential && credential.get()->CredentialBlob)
    secureWipe(credential.get()->CredentialBlob, credential.get()->CredentialBlobSize);
}

// A secret found only under an older name moves to the current one. Only the
// first older credential found is moved; if it cannot be written under the
// current name, it stays where it is.
void carryOver(const CredentialSlotTargets& slot) {
  {
    win::UniqueCredential current;
    // Once the current name holds a credential, older ones are left alone, so an old secret can't
    // overwrite a newer one.
    if (::CredReadW(slot.target, CRED_TYPE_GENERIC, 0, current.put())) {
      wipeBlob(current);
      return;
    }
  }
  // With API keys under both older names, the "Nerimo" one is moved and the loop ends; the
  // "Tolvik" one stays until remove() deletes it.
  for (const wchar_t* older : slot.olderTargets) {
    win::UniqueCredential previous;
    if (!::CredReadW(older, CRED_TYPE_GENERIC, 0, previous.put())) continue;
    bool written = writeCredential(slot, previous.get()->CredentialBlob, previous.get()->CredentialBlobSize);
    wipeBlob(previous);
    previous.reset();
    // Deleting only after a successful write means the secret is stored under at least one name at
    // every moment.
    if (written) ::CredDeleteW(older, CRED_TYPE_GENERIC, 0);
    return;
  }
}

void read(const CredentialSlotTargets& slot, MethodResultSink& result) {
  carryOver(slot);
  win::UniqueCredential credential;
  if (!::CredReadW(slot.target, CRED_TYPE_GENERIC, 0, credential.put())) {
    DWORD error = ::GetLastError();
    if (error == ERROR_NOT_FOUND) {
      // Success without a value means nothing is stored. A credential with an empty blob gives an
      // empty string instead.
      result.success();
    } else {
      replyWindowsError(result, "read_failed", "Could not read the stored secret.", error);
    }
    return;
  }
  // Filled in place: a string moved into the value could leave its short
  // contents behind in the moved-from object.
  EncodableValue secret{std::string()};
  const CREDENTIALW& found = *credential.get();
  if (found.CredentialBlob && found.CredentialBlobSize > 0) {
    secret.getIf<std::string>()->assign(reinterpret_cast<const char*>(found.CredentialBlob), found.CredentialBlobSize);
  }
  wipeBlob(credential);
  credential.reset();
  result.success(secret);
  // The value is passed on without being moved from, so this function still holds the secret and
  // can wipe it after the answer.
  wipeValue(secret);
}

void write(const CredentialSlotTargets& slot, const EncodableValue& arguments, MethodResultSink& result) {
  const EncodableValue* key = arguments.asMap() ? arguments.find(credentials_channel::kKey) : nullptr;
  const std::string* text = key ? key->asString() : nullptr;
  // The limit counts bytes, not characters: 2560 bytes pass and 2561 are refused before Credential
  // Manager is called.
  if (!text || text->empty() || text->size() > kMaxSecretBytes) {
    result.error("invalid_key", std::string("The secret is missing or too long."));
    return;
  }
  SecureBuffer secret(*text);
  bool written = writeCredential(slot, secret.data(), secret.size());
  // Taken before the buffer is cleared, since later calls may change the thread's last error.
  DWORD error = written ? ERROR_SUCCESS : ::GetLastError();
  secret.clear();
  if (written) {
    result.success();
  } else {
    replyWindowsError(result, "write_failed", "Could not save the secret.", error);
  }
}

void remove(const CredentialSlotTargets& slot, MethodResultSink& result) {
  // The older names have to go as well: a secret left under one would be carried over to the
  // current name by the next read.
  for (const wchar_t* older : slot.olderTargets) ::CredDeleteW(older, CRED_TYPE_GENERIC, 0);
  if (::CredDeleteW(slot.target, CRED_TYPE_GENERIC, 0)) {
    result.success();
    return;
  }
  DWORD error = ::GetLastError();
  // Deleting what isn't there counts as done, so the call can be repeated.
  if (error == ERROR_NOT_FOUND) {
    result.success();
  } else {
    replyWindowsError(result, "delete_failed", "Could not remove the stored secret.", error);
  }
}

void handle(MethodCall& call, MethodResultSink& result) {
  // The channel predates the session slot: a call that names no slot is
  // about the API key.
  const CredentialSlotTargets* slot = &kApiKeySlot;
  if (const EncodableValue* named =
          call.arguments.asMap() ? call.arguments.find(credentials_channel::kSlot) : nullptr) {
    const std::string* name = named->asString();
    // A slot that is named but isn't a string, or isn't known, is refused and doesn't fall back to
    // the API key, so a mistaken call can't touch the wrong secret.
    slot = name ? findCredentialSlot(*name) : nullptr;
    if (!slot) {
      result.error("invalid_slot", std::string("Unknown credential slot."));
      return;
    }
  }
  if (call.method == credentials_channel::kRead) {
    read(*slot, result);
  } else if (call.method == credentials_channel::kWrite) {
    write(*slot, call.arguments, result);
  } else if (call.method == credentials_channel::kDelete) {
    remove(*slot, result);
  } else {
    result.notImplemented();
  }
}

}  // namespace

const CredentialSlotTargets* findCredentialSlot(std::string_view slot) {
  if (slot == kSessionSlot.slot) return &kSessionSlot;
  if (slot == kApiKeySlot.slot) return &kApiKeySlot;
  return nullptr;
}

// The messenger is kept by reference and used again in the destructor, so it must outlive this
// object.
CredentialsChannel::CredentialsChannel(BinaryMessenger& messenger) : messenger_(messenger) {
  setSensitiveCallHandler(messenger_, kCredentialsChannelName, handle);
}

CredentialsChannel::~CredentialsChannel() { setSensitiveCallHandler(messenger_, kCredentialsChannelName, nullptr); }

}  // namespace sorvane
