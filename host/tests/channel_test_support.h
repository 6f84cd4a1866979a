#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/binary_messenger.h"
#include "base/method_channel.h"
#include "base/testing/test_loop.h"

namespace sorvane::host_testing {

// Plays the app module: sends encoded method calls from the app's side of an
// in-process messenger to the host's real handlers and gives their replies.
class AppSide {
 public:
  AppSide(TestLoop& loop, InProcessMessenger& messenger, std::string channel)
      : loop_(loop), channel_(std::move(channel), messenger.app()) {}

  MethodResult call(std::string_view method, const EncodableValue& arguments = {}) {
    std::optional<MethodResult> reply;
    channel_.invokeMethod(method, arguments, [&](MethodResult r) { reply = std::move(r); });
    loop_.runUntilIdle();
    return reply ? *reply : MethodResult::error("no_reply", std::string("the host never answered"));
  }

 private:
  TestLoop& loop_;
  MethodChannel channel_;
};

inline EncodableValue args(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
  EncodableMap map;
  for (const auto& [key, value] : entries) map.emplace(EncodableValue(key), value);
  return EncodableValue(std::move(map));
}

}  // namespace sorvane::host_testing
