#include "app/services/secret_store.h"

#include <memory>
#include <utility>

#include "base/binary_messenger.h"
#include "base/channels/credentials_channel_contract.h"
#include "base/encodable_value.h"
#include "base/method_channel.h"
#include "base/secure_buffer.h"
#include "base/standard_codec.h"

namespace sorvane {

namespace {

constexpr std::string_view kReadAction = "read your sign-in";
constexpr std::string_view kWriteAction = "save your sign-in";
constexpr std::string_view kDeleteAction = "remove your sign-in";

// Wipes every string the value holds, map keys aside.
void wipeStrings(EncodableValue& value) {
  if (std::string* text = value.getIf<std::string>()) wipe(*text);
  if (EncodableMap* map = value.asMap()) {
    for (auto& entry : *map) wipeStrings(entry.second);
  }
  if (EncodableList* list = value.asList()) {
    for (EncodableValue& item : *list) wipeStrings(item);
  }
}

std::string withAction(std::string_view before, std::string_view action, std::string_view after) {
  std::string text(before);
  text += action;
  text += after;
  return text;
}

// Calls `method` and turns the host's refusals into SecretStoreException.
// The arguments are wiped as soon as the call has been encoded. The result is
// shared rather than copied out of the completer, so that the caller can
// wipe the one copy of a secret that it carries.
Task<std::shared_ptr<MethodResult>> guardedCall(BinaryMessenger* messenger, std::string method,
                                                EncodableValue arguments, std::string_view action) {
  auto completer = std::make_shared<Completer<std::shared_ptr<MethodResult>>>();
  Completer<std::shared_ptr<MethodResult>>::Future answered = completer->future();
  MethodChannel channel(std::string(PlatformSecretStore::kChannel), *messenger);
  channel.invokeMethod(method, arguments, [completer](MethodResult result) {
    completer->complete(std::make_shared<MethodResult>(std::move(result)));
  });
  wipeStrings(arguments);

  std::shared_ptr<MethodResult> result = co_await answered;
  if (result->isNotImplemented()) {
    // The empty reply: no handler is registered for the channel on the host.
    throw SecretStoreException(withAction("Secure storage isn't available, so Sorvane couldn't ", action, "."));
  }
  if (result->isError()) {
    std::string detail;
    if (const std::string* details = result->errorDetails().asString()) detail = " (error " + *details + ")";
    throw SecretStoreException(withAction("Couldn't ", action, " in Windows Credential Manager" + detail + "."));
  }
  co_return result;
}

EncodableMap slotArguments(CredentialSlot slot) {
  return EncodableMap{{EncodableValue(credentials_channel::kSlot), EncodableValue(std::string(memberName(slot)))}};
}

}  // namespace

SecretStoreException::SecretStoreException(std::string message)
    : std::runtime_error("SecretStoreException: " + message), message_(std::move(message)) {}

Task<std::optional<std::string>> PlatformSecretStore::read() const {
  Task<std::shared_ptr<MethodResult>> calling =
      guardedCall(messenger_, credentials_channel::kRead, slotArguments(slot_), kReadAction);
  std::shared_ptr<MethodResult> result = co_await calling;
  EncodableValue value = result->takeValue();
  if (value.isNull()) co_return std::nullopt;
  std::string* secret = value.getIf<std::string>();
  if (!secret) {
    wipeStrings(value);
    throw std::runtime_error("the credentials channel answered \"read\" with neither text nor null");
  }
  co_return std::move(*secret);
}

Task<void> PlatformSecretStore::write(std::string key) const {
  EncodableMap arguments = slotArguments(slot_);
  // Copied straight into the map's string, so that no intermediate copy is
  // left behind unwiped.
  EncodableValue& slotKey = arguments[EncodableValue(credentials_channel::kKey)];
  slotKey = EncodableValue(std::string());
  slotKey.getIf<std::string>()->assign(key);
  wipe(key);
  Task<std::shared_ptr<MethodResult>> calling =
      guardedCall(messenger_, credentials_channel::kWrite, EncodableValue(std::move(arguments)), kWriteAction);
  co_await calling;
}

Task<void> PlatformSecretStore::remove() const {
  Task<std::shared_ptr<MethodResult>> calling =
      guardedCall(messenger_, credentials_channel::kDelete, slotArguments(slot_), kDeleteAction);
  co_await calling;
}

}  // namespace sorvane
