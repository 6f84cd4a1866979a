#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/history_store.h"
#include "base/binary_messenger.h"
#include "base/encodable_value.h"
#include "base/standard_codec.h"

namespace sorvane::testing_support {

// TEST DOUBLE of the popup host process's "tolvik/popup" handler, for tests
// only: it records every call of the card and answers as the real host does
// when the main process is happy. "accept" with a string "text" gets
// {"ok": true}, without one the error "bad_args" / "text is required";
// "ready", "show", "resize", "history", "dismiss", "openSettings" and
// "openInTolvik" get an empty success; other methods the not-implemented
// reply. A test can change the answer of a method, hold its answers, remove
// the handler, and send the host's own calls ("open", "closed").
class PopupTestHost {
 public:
  struct Answer {
    enum class Kind {
      normal,  // as described above
      value,   // success with `value`
      error,   // an error reply with `code` and `message`
      empty,   // the empty (not implemented) reply
    };
    Kind kind = Kind::normal;
    EncodableValue value{};
    std::string code{};
    std::optional<std::string> message{};

    static Answer success(EncodableValue value) { return {Kind::value, std::move(value), {}, {}}; }
    static Answer failure(std::string code, std::string message) {
      return {Kind::error, {}, std::move(code), std::move(message)};
    }
    static Answer emptyReply() { return {Kind::empty, {}, {}, {}}; }
  };

  struct Call {
    std::string method;
    EncodableValue arguments;
  };

  // Registers on the host side of a messenger; unregisters when destroyed,
  // so the messenger must outlive it.
  explicit PopupTestHost(BinaryMessenger& hostSide);
  ~PopupTestHost();
  PopupTestHost(const PopupTestHost&) = delete;
  PopupTestHost& operator=(const PopupTestHost&) = delete;

  // Every later call of `method` is answered so.
  void answer(const std::string& method, Answer answer);
  // While held, calls of `method` are recorded but not answered until
  // release().
  void hold(const std::string& method);
  // Answers every held call in arrival order and stops holding.
  void release();
  std::size_t heldCalls() const;
  // Leaves the channel without a handler: the messenger answers empty.
  void removeHandler();

  // The host's calls to the card; the card's replies are kept in order.
  void open(EncodableValue arguments);
  void closed();
  void send(const std::string& method, EncodableValue arguments = {});
  std::vector<MethodResult> appReplies() const;

  // The card's calls in arrival order, held ones included.
  std::vector<Call> calls() const;
  std::vector<Call> callsOf(const std::string& method) const;
  std::vector<std::string> methods() const;
  // The entries of the "history" calls that read as history entries.
  std::vector<HistoryEntry> historyEntries() const;

 private:
  struct State;
  BinaryMessenger& messenger_;
  std::shared_ptr<State> state_;
};

// An "open" argument map; `status` and `via` are left out when empty.
EncodableValue openArguments(const std::string& text, const std::string& status = "captured",
                             const std::string& appName = "Mail", bool selectedAll = false, bool selection = true,
                             const std::string& via = "shortcut");

}  // namespace sorvane::testing_support
