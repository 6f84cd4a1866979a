#include "base/method_channel.h"

#include <utility>

#include "base/secure_buffer.h"

namespace sorvane {

// Calls and replies may carry secrets; the encoded copies this channel owns
// are wiped once they have been decoded.

MethodResultSink::~MethodResultSink() { notImplemented(); }

void MethodResultSink::send(std::vector<std::uint8_t> bytes) {
  if (BinaryReply reply = std::exchange(reply_, nullptr)) reply(std::move(bytes));
}

void MethodResultSink::success(const EncodableValue& value) { send(encodeSuccessEnvelope(value)); }

void MethodResultSink::error(std::string_view code, const std::optional<std::string>& message,
                             const EncodableValue& details) {
  send(encodeErrorEnvelope(code, message, details));
}

void MethodResultSink::notImplemented() { send({}); }

void MethodResultSink::answer(const MethodResult& result) { send(encodeResultEnvelope(result)); }

void MethodChannel::invokeMethod(std::string_view method, const EncodableValue& arguments,
                                 std::function<void(MethodResult)> onResult) {
  BinaryReply onReply;
  if (onResult) {
    onReply = [onResult = std::move(onResult)](std::vector<std::uint8_t> reply) {
      DecodeResult<MethodResult> decoded = decodeEnvelope(reply);
      wipe(reply);
      // The caller cannot tell a garbled reply from a failure of the call
      // itself, so it gets one with a code of its own.
      onResult(decoded ? std::move(decoded).value() : MethodResult::error("decode", decoded.error()));
    };
  }
  messenger_.send(name_, encodeMethodCall(method, arguments), std::move(onReply));
}

Task<MethodResult> MethodChannel::call(std::string method, EncodableValue arguments) {
  // Completer is move-only and std::function needs a copyable callback.
  auto completer = std::make_shared<Completer<MethodResult>>();
  Completer<MethodResult>::Future future = completer->future();
  invokeMethod(method, arguments, [completer](MethodResult result) { completer->complete(std::move(result)); });
  co_return co_await future;
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  if (!handler) {
    messenger_.setMessageHandler(name_, nullptr);
    return;
  }
  messenger_.setMessageHandler(name_,
                               [handler = std::move(handler)](std::vector<std::uint8_t> message, BinaryReply reply) {
                                 auto sink = std::make_unique<MethodResultSink>(std::move(reply));
                                 DecodeResult<MethodCall> call = decodeMethodCall(message);
                                 wipe(message);
                                 if (!call) {
                                   sink->error("decode", call.error());
                                   return;
                                 }
                                 handler(*call, std::move(sink));
                               });
}

}  // namespace sorvane
