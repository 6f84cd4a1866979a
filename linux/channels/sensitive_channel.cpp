/*
 * Puts a wrapper around a channel's handler that overwrites the private data it was sent. A
 * message is decoded and its raw bytes wiped at once; the handler then gets the decoded call,
 * whose arguments wipeEncodable clears when the handler returns.
 */
#include "linux/channels/sensitive_channel.h"

#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/secure_buffer.h"

namespace sorvane {

// Works on whichever type the value holds now and calls itself for lists and map values. Null,
// booleans and single numbers match no branch and stay as they are.
void wipeEncodable(EncodableValue& value) noexcept {
  std::visit(
      [](auto& held) {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::string>) {
          wipe(held);
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          for (EncodableValue& item : held) wipeEncodable(item);
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          for (auto& entry : held) wipeEncodable(entry.second);
        } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>> ||
                             std::is_same_v<T, std::vector<std::int32_t>> ||
                             std::is_same_v<T, std::vector<std::int64_t>> || std::is_same_v<T, std::vector<float>> ||
                             std::is_same_v<T, std::vector<double>>) {
          // The wipe takes bytes, not elements: three doubles are 24 bytes. It must come before
          // clear(), which sets the size to 0 and would leave nothing to overwrite.
          secureWipe(held.data(), held.size() * sizeof(typename T::value_type));
          held.clear();
        }
      },
      value.variant());
}

void setDeferredSensitiveHandler(BinaryMessenger& messenger, std::string_view channel,
                                 DeferredSensitiveHandler handler) {
  // Checked here because the lambda below is never empty itself: wrapped in it, an empty handler
  // would throw on the first call instead of removing the channel's handler.
  if (!handler) {
    messenger.setMessageHandler(channel, nullptr);
    return;
  }
  messenger.setMessageHandler(channel,
                              [handler = std::move(handler)](std::vector<std::uint8_t> message, BinaryReply reply) {
                                auto result = std::make_unique<MethodResultSink>(std::move(reply));
                                DecodeResult<MethodCall> call = decodeMethodCall(message);
                                // Ahead of the check, so a message that fails to decode is wiped
                                // too.
                                wipe(message);
                                if (!call) {
                                  result->error("decode", call.error());
                                  return;
                                }
                                // A destructor does the wiping so that it also happens if the
                                // handler throws. Declared after `call`, it runs while the
                                // arguments still exist.
                                struct WipeOnExit {
                                  EncodableValue& arguments;
                                  ~WipeOnExit() { wipeEncodable(arguments); }
                                } wipeArguments{call->arguments};
                                handler(*call, std::move(result));
                              });
}

}  // namespace sorvane
