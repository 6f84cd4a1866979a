/*
 * Registers message handlers that decode a method call, pass it to a handler and zero the received
 * bytes and the decoded arguments on the way. setDeferredSensitiveHandler does this work, and
 * setSensitiveCallHandler wraps its handler to go through it. The reply goes through a
 * MethodResultSink, created first so that a decoding failure can be answered too. wipeValue zeroes
 * the arguments, calling itself for nested lists and maps.
 */
#include "base/sensitive_call.h"

#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/secure_buffer.h"

namespace sorvane {

void wipeValue(EncodableValue& value) noexcept {
  std::visit(
      [](auto& held) {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::string>) {
          wipe(held);
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          for (EncodableValue& item : held) wipeValue(item);
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          for (auto& entry : held) wipeValue(entry.second);
        } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>> ||
                             std::is_same_v<T, std::vector<std::int32_t>> ||
                             std::is_same_v<T, std::vector<std::int64_t>> || std::is_same_v<T, std::vector<float>> ||
                             std::is_same_v<T, std::vector<double>>) {
          // The size is in bytes, not elements: three doubles are 24 bytes. Zeroing comes before
          // clear(), which sets the size to 0.
          secureWipe(held.data(), held.size() * sizeof(typename T::value_type));
          held.clear();
        }
      },
      value.variant());
}

void setDeferredSensitiveHandler(BinaryMessenger& messenger, std::string_view channel,
                                 DeferredSensitiveHandler handler) {
  if (!handler) {
    messenger.setMessageHandler(channel, nullptr);
    return;
  }
  messenger.setMessageHandler(channel,
                              [handler = std::move(handler)](std::vector<std::uint8_t> message, BinaryReply reply) {
                                auto result = std::make_unique<MethodResultSink>(std::move(reply));
                                DecodeResult<MethodCall> call = decodeMethodCall(message);
                                // Done before the result is looked at, so that a message that
                                // fails to decode is wiped as well.
                                wipe(message);
                                if (!call) {
                                  result->error("decode", call.error());
                                  return;
                                }
                                // A destructor does the wiping so that it also happens when the
                                // handler throws. It is declared after `call`, so it runs while
                                // the arguments still exist.
                                struct WipeOnExit {
                                  EncodableValue& arguments;
                                  ~WipeOnExit() { wipeValue(arguments); }
                                } wipeArguments{call->arguments};
                                handler(*call, std::move(result));
                              });
}

// An answer the handler did not give is the sink's not-implemented reply,
// sent when the sink goes at the end of the call.
void setSensitiveCallHandler(BinaryMessenger& messenger, std::string_view channel, SensitiveCallHandler handler) {
  // Passed on as empty: wrapped in the lambda below it would count as a handler and throw when
  // called.
  if (!handler) {
    setDeferredSensitiveHandler(messenger, channel, nullptr);
    return;
  }
  setDeferredSensitiveHandler(messenger, channel,
                              [handler = std::move(handler)](MethodCall& call, std::unique_ptr<MethodResultSink> result) {
                                handler(call, *result);
                              });
}

}  // namespace sorvane
