#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

class EventLoop;

// Receives the reply to a sent message; an empty vector is the empty reply
// (for method channels: not implemented).
using BinaryReply = std::function<void(std::vector<std::uint8_t> reply)>;
// Answers one incoming message through `reply`. Every message gets exactly
// one reply: a reply function whose last copy is dropped uncalled sends the
// empty reply, and calls after the first are ignored.
using BinaryMessageHandler = std::function<void(std::vector<std::uint8_t> message, BinaryReply reply)>;

// Carries encoded messages on named channels between two sides. Loop thread
// only. Handlers and replies run later on the loop, never inside send() or
// inside the call that answers.
class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;

  // `onReply` may be empty when the sender does not wait for an answer. A
  // channel with no handler on the other side answers with the empty reply.
  virtual void send(std::string_view channel, std::vector<std::uint8_t> message, BinaryReply onReply = {}) = 0;
  // Replaces the handler of `channel`; an empty handler unregisters it.
  virtual void setMessageHandler(std::string_view channel, BinaryMessageHandler handler) = 0;
};

// Both sides of a channel link in one process: what app() sends reaches the
// handlers set on host(), and the reverse. The sides share nothing but the
// bytes. Once this object is destroyed, nothing queued on the loop for it runs
// any more (pending replies are dropped, not delivered).
class InProcessMessenger {
 public:
  explicit InProcessMessenger(EventLoop& loop);
  ~InProcessMessenger();
  InProcessMessenger(const InProcessMessenger&) = delete;
  InProcessMessenger& operator=(const InProcessMessenger&) = delete;

  BinaryMessenger& app();
  BinaryMessenger& host();

 private:
  class Endpoint;
  struct Link;

  std::shared_ptr<Link> link_;
  std::array<std::unique_ptr<Endpoint>, 2> endpoints_;
};

}  // namespace sorvane
