#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/binary_messenger.h"
#include "base/encodable_value.h"

namespace sorvane::testing_support {

// TEST DOUBLE of the host's "tolvik/credentials" handler, for tests only: it
// keeps the secrets in memory, not in Credential Manager. Slot choice,
// argument checks and replies follow the real host: "read" gives the secret
// or null, "write" needs a "key" of 1 to 2560 bytes ("invalid_key"), a
// "slot" other than "session" or "apiKey" is "invalid_slot", a map without
// "slot" means "apiKey", other method names get the not-implemented reply.
// Beyond that a test can make a method fail, answer empty, or hold its
// answers, and can remove the handler altogether.
class CredentialsTestHost {
 public:
  // How the next calls of one method are answered.
  struct Answer {
    enum class Kind {
      normal,  // as the real host when Windows succeeds
      error,   // an error reply with `code`, `message` and `details`
      empty,   // the empty (not implemented) reply, sent by the handler
      value,   // success with `value` instead of the normal value
    };
    Kind kind = Kind::normal;
    std::string code{};
    std::optional<std::string> message{};
    EncodableValue details{};
    EncodableValue value{};

    static Answer failure(std::string code, std::string message, EncodableValue details = {}) {
      return {Kind::error, std::move(code), std::move(message), std::move(details), {}};
    }
    static Answer emptyReply() { return {Kind::empty, {}, {}, {}, {}}; }
    static Answer success(EncodableValue value) { return {Kind::value, {}, {}, {}, std::move(value)}; }
  };

  struct Call {
    std::string method;
    // The slot the host chose, or none when it answered "invalid_slot".
    std::optional<std::string> slot;
  };

  // Registers on the host side of a messenger; unregisters when destroyed,
  // so the messenger must outlive it.
  explicit CredentialsTestHost(BinaryMessenger& hostSide);
  ~CredentialsTestHost();
  CredentialsTestHost(const CredentialsTestHost&) = delete;
  CredentialsTestHost& operator=(const CredentialsTestHost&) = delete;

  // Every later call of `method` is answered so.
  void answer(const std::string& method, Answer answer);
  // While held, calls of `method` are not answered until release().
  void hold(const std::string& method);
  // Answers every held call in arrival order and stops holding.
  void release();
  std::size_t heldCalls() const;
  // Leaves the channel without a handler: the messenger answers empty.
  void removeHandler();

  void store(const std::string& slot, std::string secret);
  std::optional<std::string> stored(const std::string& slot) const;
  // The calls in arrival order; secrets are not recorded.
  std::vector<Call> calls() const;
  std::vector<Call> callsOf(const std::string& method) const;

  static constexpr std::size_t kMaxSecretBytes = 2560;
  static constexpr char kWindowsErrorDetails[] = "1312";  // ERROR_NO_SUCH_LOGON_SESSION

 private:
  struct State;
  BinaryMessenger& messenger_;
  std::shared_ptr<State> state_;
};

}  // namespace sorvane::testing_support
