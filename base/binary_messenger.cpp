#include "base/binary_messenger.h"

#include <atomic>
#include <exception>
#include <map>
#include <utility>

#include "base/event_loop.h"
#include "base/task.h"

namespace sorvane {

struct InProcessMessenger::Link {
  explicit Link(EventLoop& l) : loop(l) {}
  EventLoop& loop;
  // Indexed by the side that registered them. Held by shared_ptr so that a
  // handler replaced or removed while it runs stays alive until it returns.
  std::array<std::map<std::string, std::shared_ptr<const BinaryMessageHandler>, std::less<>>, 2> handlers;
};

namespace {

// A handler or reply callback that throws must not unwind through the loop
// (on Windows that is a window procedure); the failure is reported like any
// other unexpected one.
template <class F>
void runGuarded(F&& f) {
  try {
    f();
  } catch (...) {
    reportUnhandledTaskFailure(std::current_exception());
  }
}

// Shared by every copy of the reply function handed to one handler: the
// first call wins, and the last copy dropped uncalled sends the empty reply.
// Safe to call from any thread, since the answer is posted to the loop.
class ReplyOnce {
 public:
  ReplyOnce(std::weak_ptr<void> alive, EventLoop& loop, BinaryReply onReply)
      : alive_(std::move(alive)), loop_(loop), onReply_(std::move(onReply)) {}
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  ~ReplyOnce() { send({}); }

  void send(std::vector<std::uint8_t> bytes) {
    if (replied_.exchange(true) || !onReply_ || alive_.expired()) return;
    loop_.post([alive = alive_, onReply = std::move(onReply_), bytes = std::move(bytes)]() mutable {
      if (alive.expired()) return;
      runGuarded([&] { onReply(std::move(bytes)); });
    });
  }

 private:
  std::weak_ptr<void> alive_;
  EventLoop& loop_;
  BinaryReply onReply_;
  std::atomic<bool> replied_ = false;
};

}  // namespace

class InProcessMessenger::Endpoint final : public BinaryMessenger {
 public:
  Endpoint(std::shared_ptr<Link> link, int side) : link_(std::move(link)), side_(side) {}

  void send(std::string_view channel, std::vector<std::uint8_t> message, BinaryReply onReply) override {
    std::weak_ptr<Link> weak = link_;
    link_->loop.post([weak, target = 1 - side_, channel = std::string(channel), message = std::move(message),
                      onReply = std::move(onReply)]() mutable {
      std::shared_ptr<Link> link = weak.lock();
      if (!link) return;
      BinaryReply reply = [once = std::make_shared<ReplyOnce>(weak, link->loop, std::move(onReply))](
                              std::vector<std::uint8_t> bytes) { once->send(std::move(bytes)); };
      auto it = link->handlers[target].find(channel);
      if (it == link->handlers[target].end()) return;  // `reply` dropped: the empty reply
      std::shared_ptr<const BinaryMessageHandler> handler = it->second;
      link.reset();  // the handler may destroy the messenger
      runGuarded([&] { (*handler)(std::move(message), std::move(reply)); });
    });
  }

  void setMessageHandler(std::string_view channel, BinaryMessageHandler handler) override {
    auto& handlers = link_->handlers[side_];
    if (!handler) {
      if (auto it = handlers.find(channel); it != handlers.end()) handlers.erase(it);
      return;
    }
    handlers.insert_or_assign(std::string(channel), std::make_shared<const BinaryMessageHandler>(std::move(handler)));
  }

 private:
  std::shared_ptr<Link> link_;
  int side_;
};

InProcessMessenger::InProcessMessenger(EventLoop& loop)
    : link_(std::make_shared<Link>(loop)),
      endpoints_{std::make_unique<Endpoint>(link_, 0), std::make_unique<Endpoint>(link_, 1)} {}

InProcessMessenger::~InProcessMessenger() = default;

BinaryMessenger& InProcessMessenger::app() { return *endpoints_[0]; }
BinaryMessenger& InProcessMessenger::host() { return *endpoints_[1]; }

}  // namespace sorvane
