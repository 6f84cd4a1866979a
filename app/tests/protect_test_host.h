#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/binary_messenger.h"

namespace sorvane::testing_support {

// TEST DOUBLE of the host's "tolvik/protect" handler, for tests and
// benchmarks only. It does NOT encrypt: "protect" puts a marker naming a
// pretend Windows account in front of the bytes and XORs them with a fixed
// byte. That is enough to show that no plain JSON reaches the disk and that
// a blob of another account is refused, as DPAPI refuses it. Its arguments
// and replies follow the real host: {"data": bytes} in, bytes out, "bad_args"
// with "data is required", "protect_failed" / "unprotect_failed" with
// "Windows couldn't process the data." and a Windows error code as details.
class ProtectTestHost {
 public:
  // How calls of one method are answered.
  enum class Answer {
    transform,       // as the real host when Windows succeeds
    refuse,          // the "..._failed" error, as when Windows fails
    nothing,         // success without a value
    notImplemented,  // the empty reply, sent by a handler
    text,            // success with a string where bytes belong
  };

  // Registers on the host side of a messenger; unregisters when destroyed,
  // so the messenger must outlive it.
  explicit ProtectTestHost(BinaryMessenger& hostSide, std::string account = "alice");
  ~ProtectTestHost();
  ProtectTestHost(const ProtectTestHost&) = delete;
  ProtectTestHost& operator=(const ProtectTestHost&) = delete;

  void answerProtect(Answer answer);
  void answerUnprotect(Answer answer);
  // Refuses the next `count` "protect" calls, then answers as set.
  void refuseNextProtects(int count);
  // Leaves the channel without a handler: the messenger answers empty.
  void removeHandler();
  // Keeps the calls that arrive unanswered until releaseHeld(), which
  // answers them in arrival order as set at that moment.
  void holdCalls();
  void releaseHeld();
  std::size_t heldCalls() const;

  // What "protect" answers for `plain` on this account, and the reverse
  // (none for a blob it would refuse), for tests that handle files directly.
  std::vector<std::uint8_t> protectBytes(std::string_view plain) const;
  std::optional<std::string> unprotectBytes(std::span<const std::uint8_t> blob) const;

  int protectCalls() const;
  int unprotectCalls() const;
  // The plain input of every "protect" call that was answered with a blob,
  // in the order the calls arrived.
  std::vector<std::string> protectedInputs() const;

  static constexpr char kWindowsErrorDetails[] = "13";  // ERROR_INVALID_DATA

 private:
  struct State;
  BinaryMessenger& messenger_;
  std::shared_ptr<State> state_;
};

}  // namespace sorvane::testing_support
