#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/binary_messenger.h"
#include "base/encodable_value.h"
#include "base/standard_codec.h"
#include "base/task.h"

namespace sorvane {

// Answers one incoming method call, once; later answers are ignored. A sink
// destroyed unanswered answers notImplemented (the empty reply), so every
// call gets exactly one reply.
class MethodResultSink {
 public:
  explicit MethodResultSink(BinaryReply reply) : reply_(std::move(reply)) {}
  MethodResultSink(const MethodResultSink&) = delete;
  MethodResultSink& operator=(const MethodResultSink&) = delete;
  ~MethodResultSink();

  void success(const EncodableValue& value = {});
  void error(std::string_view code, const std::optional<std::string>& message = std::nullopt,
             const EncodableValue& details = {});
  void notImplemented();
  void answer(const MethodResult& result);
  bool answered() const { return !reply_; }

 private:
  void send(std::vector<std::uint8_t> bytes);

  BinaryReply reply_;
};

using MethodCallHandler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResultSink> result)>;

// A named channel of method calls over a messenger. The object is only a
// view: the handler, once set, stays registered on the messenger after the
// channel object is gone, until it is replaced or cleared by a channel of the
// same name.
class MethodChannel {
 public:
  MethodChannel(std::string name, BinaryMessenger& messenger) : name_(std::move(name)), messenger_(messenger) {}

  const std::string& name() const { return name_; }

  // `onResult` runs later on the loop with the outcome; it may be empty
  // when nobody waits for the answer. A reply that cannot be decoded gives
  // an error result with the code "decode" and the reason as message.
  void invokeMethod(std::string_view method, const EncodableValue& arguments,
                    std::function<void(MethodResult)> onResult = {});
  // The same as a task on the current loop.
  Task<MethodResult> call(std::string method, EncodableValue arguments = {});

  // An empty handler unregisters. An incoming call that cannot be decoded is
  // answered with an error "decode" and never reaches the handler.
  void setMethodCallHandler(MethodCallHandler handler);

 private:
  std::string name_;
  BinaryMessenger& messenger_;
};

}  // namespace sorvane
