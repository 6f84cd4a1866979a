#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/binary_messenger.h"
#include "base/method_channel.h"
#include "base/run_loop.h"

namespace sorvane::linux_testing {

// Plays the app module on a real loop: sends encoded method calls from the
// app's side of an in-process messenger to the host's real handlers and
// waits for their replies.
class AppSide {
 public:
  AppSide(RunLoop& loop, InProcessMessenger& messenger, std::string channel)
      : loop_(loop), channel_(std::move(channel), messenger.app()) {}

  MethodResult call(std::string_view method, const EncodableValue& arguments = {}) {
    std::optional<MethodResult> reply;
    channel_.invokeMethod(method, arguments, [&](MethodResult r) { reply = std::move(r); });
    loop_.runUntil([&] { return reply.has_value(); }, std::chrono::seconds(60));
    return reply ? *reply : MethodResult::error("no_reply", std::string("the host never answered"));
  }

  // Sends without waiting; the reply lands in `reply`.
  void send(std::string_view method, const EncodableValue& arguments, std::optional<MethodResult>& reply) {
    channel_.invokeMethod(method, arguments, [&reply](MethodResult r) { reply = std::move(r); });
  }

  bool waitFor(const std::function<bool()>& done) { return loop_.runUntil(done, std::chrono::seconds(60)); }

 private:
  RunLoop& loop_;
  MethodChannel channel_;
};

inline EncodableValue args(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
  EncodableMap map;
  for (const auto& [key, value] : entries) map.emplace(EncodableValue(key), value);
  return EncodableValue(std::move(map));
}

}  // namespace sorvane::linux_testing
