#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/binary_messenger.h"
#include "base/encodable_value.h"

namespace sorvane::testing_support {

// TEST DOUBLE of the host's "tolvik/desktop" handler, for tests only: it
// touches nothing of the desktop. It records every call the app makes and
// answers each method as the real host does when Windows agrees ({"ok":
// true}, or success without a value for "setAllowedApps" and
// "setFieldButton", an empty list for "listRunningApps", the not-implemented
// reply for names the host does not know). A test can make a method answer
// otherwise, hold its answers to release them in any order, or remove the
// handler altogether; and it can send the host's own calls to the app.
class DesktopTestHost {
 public:
  // How a call is answered.
  struct Answer {
    enum class Kind {
      normal,  // as the real host when Windows agrees
      value,   // success with `value`
      error,   // an error reply with `code` and `message`
      empty,   // the empty (not implemented) reply, sent by the handler
    };
    Kind kind = Kind::normal;
    EncodableValue value{};
    std::string code{};
    std::optional<std::string> message{};

    static Answer normal() { return {}; }
    static Answer success(EncodableValue value) { return {Kind::value, std::move(value), {}, {}}; }
    // A result map {"ok": ok} with "error" when given.
    static Answer result(bool ok, std::optional<std::string> error = std::nullopt);
    static Answer failure(std::string code, std::optional<std::string> message = std::nullopt) {
      return {Kind::error, {}, std::move(code), std::move(message)};
    }
    static Answer notImplemented() { return {Kind::empty, {}, {}, {}}; }
  };

  struct Call {
    std::string method;
    EncodableValue arguments;

    // The argument under `key`, or none when absent or not a map.
    std::optional<EncodableValue> argument(const std::string& key) const;
  };

  // Registers on the host side of a messenger; unregisters when destroyed,
  // so the messenger must outlive it.
  explicit DesktopTestHost(BinaryMessenger& hostSide);
  ~DesktopTestHost();
  DesktopTestHost(const DesktopTestHost&) = delete;
  DesktopTestHost& operator=(const DesktopTestHost&) = delete;

  // Every later call of `method` is answered so.
  void answer(const std::string& method, Answer answer);
  // Calls of `method` arriving from now on wait unanswered until released.
  void hold(const std::string& method);
  // Stops holding `method`; the calls held so far keep waiting.
  void stopHolding(const std::string& method);
  // The number of held calls still waiting.
  std::size_t heldCalls() const;
  // Answers the `index`-th held call (in arrival order, counting answered
  // ones too) with `answer`.
  void releaseHeld(std::size_t index, Answer answer = Answer::normal());
  // Leaves the channel without a handler: the messenger answers empty.
  void removeHandler();

  // The calls in arrival order, held ones included.
  const std::vector<Call>& calls() const;
  std::vector<Call> callsOf(const std::string& method) const;
  void clearCalls();

  // Host-to-app calls, sent without waiting for an answer as the real host
  // sends them.
  void send(const std::string& method, const EncodableValue& arguments = {});
  void sendShortcut(const EncodableValue& arguments) { send("onShortcut", arguments); }
  void sendAddHistory(const EncodableValue& entry);
  void sendOpenSettings() { send("openSettings"); }

 private:
  struct State;
  BinaryMessenger& messenger_;
  std::shared_ptr<State> state_;
};

}  // namespace sorvane::testing_support
