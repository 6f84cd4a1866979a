#include "linux/channels/protect_channel.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/channels/protect_channel_contract.h"
#include "base/crypto.h"
#include "base/sensitive_call.h"
#include "base/task.h"
#include "linux/channels/protected_blob.h"

namespace sorvane {

namespace {

// The same text as the Windows edition's: the app maps the codes to its own
// messages, and the details carry the reason.
constexpr char kProcessFailed[] = "Windows couldn't process the data.";

// Reasons given as details when the Secret Service itself did not fail (its
// failures give libsecret's error code instead), as system error numbers.
constexpr int kNoKeyError = ENOKEY;
constexpr int kBadKeyError = EKEYREJECTED;
constexpr int kBadBlobError = EBADMSG;
constexpr int kCipherError = EIO;

struct ProtectOutcome {
  bool ok = false;
  int errorCode = 0;
  std::vector<std::uint8_t> bytes;
};

ProtectOutcome failedWith(int errorCode) { return ProtectOutcome{false, errorCode, {}}; }

ProtectOutcome run(bool protect, SecureBuffer& input) {
  ProtectKey key = loadProtectKey(protect);
  if (key.outcome.status == SecretStatus::notFound) return failedWith(kNoKeyError);
  if (key.outcome.status == SecretStatus::failed) {
    return failedWith(key.outcome.errorCode);
  }
  std::optional<std::vector<std::uint8_t>> output = protect ? sealBlob(key.key.bytes(), kProtectEntropy, input.bytes())
                                                            : openBlob(key.key.bytes(), kProtectEntropy, input.bytes());
  key.key.clear();
  input.clear();
  if (!output) return failedWith(protect ? kCipherError : kBadBlobError);
  return ProtectOutcome{true, 0, std::move(*output)};
}

Task<void> answer(bool protect, SecureBuffer input, std::unique_ptr<MethodResultSink> result) {
  auto work = [protect, input = std::move(input)]() mutable { return run(protect, input); };
  ProtectOutcome outcome = co_await inBackground(std::move(work));
  if (!outcome.ok) {
    result->error(protect ? "protect_failed" : "unprotect_failed", std::string(kProcessFailed),
                  EncodableValue(std::to_string(outcome.errorCode)));
    co_return;
  }
  EncodableValue output{std::move(outcome.bytes)};
  result->success(output);
  wipeValue(output);
}

void handle(MethodCall& call, std::unique_ptr<MethodResultSink> result) {
  bool protect = call.method == protect_channel::kProtect;
  if (!protect && call.method != protect_channel::kUnprotect) {
    result->notImplemented();
    return;
  }
  const EncodableValue* data = call.arguments.asMap() ? call.arguments.find(protect_channel::kData) : nullptr;
  const std::vector<std::uint8_t>* input = data ? data->asBytes() : nullptr;
  if (!input || input->size() > kMaxProtectBytes) {
    result->error("bad_args", std::string("data is required"));
    return;
  }
  spawn(answer(protect, SecureBuffer(std::span<const std::uint8_t>(*input)), std::move(result)));
}

}  // namespace

ProtectKey loadProtectKey(bool createWhenMissing) {
  // Two first calls at once must not both make a key: the second would
  // replace the first, and what was sealed with it would never open again.
  static std::mutex creating;
  std::lock_guard lock(creating);

  ProtectKey loaded;
  SecretLookup found = lookupSecret(SecretItemKind::protectKey, kProtectKeyName);
  if (found.outcome.status == SecretStatus::ok) {
    if (found.secret.size() != kProtectKeyBytes) {
      loaded.outcome = SecretOutcome{SecretStatus::failed, kBadKeyError, "the stored key has the wrong size"};
      return loaded;
    }
    loaded.outcome = found.outcome;
    loaded.key = std::move(found.secret);
    return loaded;
  }
  if (found.outcome.status == SecretStatus::failed || !createWhenMissing) {
    loaded.outcome = found.outcome;
    return loaded;
  }

  SecureBuffer fresh(kProtectKeyBytes);
  if (!secureRandomBytes(std::span(fresh.data(), fresh.size()))) {
    loaded.outcome = SecretOutcome{SecretStatus::failed, kCipherError, "the random source failed"};
    return loaded;
  }
  SecretOutcome stored = storeSecret(SecretItemKind::protectKey, kProtectKeyName, kProtectKeyLabel, fresh.bytes());
  if (stored.status != SecretStatus::ok) {
    // A key that is not stored must not seal anything: nothing could open it.
    loaded.outcome = stored;
    return loaded;
  }
  loaded.outcome = stored;
  loaded.key = std::move(fresh);
  return loaded;
}

ProtectChannel::ProtectChannel(BinaryMessenger& messenger) : messenger_(messenger) {
  setDeferredSensitiveHandler(messenger_, kProtectChannelName, handle);
}

ProtectChannel::~ProtectChannel() { setDeferredSensitiveHandler(messenger_, kProtectChannelName, nullptr); }

}  // namespace sorvane
