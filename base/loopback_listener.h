#pragma once

// A private HTTP/1.1 listener on 127.0.0.1 for the browser to come back to
// (the browser sign-in's redirect). One request per connection, answered
// and closed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include "base/event_loop.h"
#include "base/http_request_reader.h"

namespace sorvane {

struct LoopbackListenerOptions {
  HttpLimits limits;
  // Allowed from accept to the end of the request, and again from the
  // answer to the end of writing it, so that a silent or slow client cannot
  // hold a connection slot.
  Millis clientTimeLimit{10'000};
  // Allowed from accept to the end of the request line: a browser sends
  // its request at once, so a connection that stays silent is dropped long
  // before clientTimeLimit.
  Millis requestLineTimeLimit{2'000};
  // When this many connections are open, a new one takes the slot of the
  // oldest still reading its request (one without a request line first),
  // so that a flood of idle connections cannot keep a real request out.
  // Only when every slot holds a whole request is the new one closed.
  std::size_t maxConnections = 16;
};

// The answer to one request: call it once, on the loop thread, during the
// handler or later. Copies share one answer. If every copy is gone without
// an answer (the handler dropped it, or threw), the client gets 500.
class HttpReply {
 public:
  using Deliver = std::function<void(HttpResponse)>;

  explicit HttpReply(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

  // Throws std::logic_error when already answered, and whatever `deliver`
  // throws (the listener's throws std::invalid_argument for a response that
  // formatHttpResponse refuses); after a throw the reply is still open.
  void operator()(HttpResponse response) const {
    if (state_->answered.exchange(true)) throw std::logic_error("HTTP reply sent twice");
    try {
      state_->deliver(std::move(response));
    } catch (...) {
      state_->answered = false;
      throw;
    }
  }

 private:
  struct State {
    explicit State(Deliver d) : deliver(std::move(d)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
      if (answered) return;
      try {
        deliver(httpErrorResponse(500));
      } catch (...) {
        // Only running out of memory gets here; a destructor has nowhere to
        // report it, and the connection is dropped when the listener closes.
      }
    }
    Deliver deliver;
    std::atomic<bool> answered = false;
  };

  std::shared_ptr<State> state_;
};

// Listens on 127.0.0.1 at a port the system picks, exclusively (no address
// or port sharing). One worker thread, owned and joined by the listener, does
// all socket work; each complete request goes to the handler on the loop
// thread. Malformed or over-limit requests are answered (400, 413, 414, 431,
// 501, 505) and closed without reaching the handler; a client that does not
// finish its request within the time limit is dropped without an answer.
//
// Create, use, close and destroy on the loop's thread; the loop must outlive
// the listener.
class LoopbackListener {
 public:
  using Handler = std::function<void(ReceivedRequest request, HttpReply reply)>;

  // Binds to the current loop. Throws std::system_error when the socket
  // cannot be opened, bound or listened on.
  explicit LoopbackListener(Handler handler, LoopbackListenerOptions options = {});
  LoopbackListener(EventLoop& loop, Handler handler, LoopbackListenerOptions options = {});
  ~LoopbackListener();

  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const;
  bool isOpen() const;

  // Stops accepting, drops every open connection (answered or not) and
  // returns once the worker has ended; no handler call follows, and replies
  // still outstanding go nowhere. Closing again does nothing.
  void close();

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace sorvane
