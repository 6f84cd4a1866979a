// The listener's worker and its poll loop, the same on every OS; the socket
// calls that differ live behind loopback_socket.h.

#include "base/loopback_listener.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/loopback_socket.h"
#include "base/task.h"

namespace sorvane {

namespace {

using loopback::AcceptStatus;
using loopback::IoResult;
using loopback::PollEntry;
using loopback::Socket;

// After the answer the listener keeps reading (and discarding) until the
// client closes, so that unread request bytes do not make the close a reset
// that destroys the answer in the client's buffers; but not forever.
constexpr std::size_t kMaxDrainBytes = 64 * 1024;
// Out of descriptors or buffers, accept() fails while the listener stays
// readable; waiting this long avoids spinning on it.
constexpr Millis kAcceptBackoff{100};
constexpr int kBacklog = 32;

enum class Phase { reading, awaitingReply, writing, draining };

struct Connection {
  Connection(std::uint64_t i, Socket s, const HttpLimits& limits, Clock::time_point accepted, Clock::time_point d)
      : id(i), socket(std::move(s)), reader(limits), acceptedAt(accepted), deadline(d) {}

  std::uint64_t id;
  Socket socket;
  HttpRequestReader reader;
  Clock::time_point acceptedAt;
  Clock::time_point deadline;
  bool requestLineArrived = false;
  Phase phase = Phase::reading;
  std::string output;
  std::size_t sent = 0;
  std::size_t drained = 0;
  bool finished = false;
};

int pollTimeout(Clock::time_point now, Clock::time_point until) {
  if (until == Clock::time_point::max()) return -1;
  if (until <= now) return 0;
  auto ms = std::chrono::ceil<Millis>(until - now).count();
  return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
}

}  // namespace

class LoopbackListener::Impl : public std::enable_shared_from_this<Impl> {
 public:
  Impl(EventLoop& loop, Handler handler, LoopbackListenerOptions options)
      : loop_(loop),
        handler_(std::move(handler)),
        options_(options),
        listener_(loopback::openListener(kBacklog, port_)),
        wake_(loopback::openWakeChannel()) {}

  ~Impl() { stopWorker(); }

  void start() {
    worker_ = std::thread([this] { run(); });
    open_ = true;
  }

  std::uint16_t port() const { return port_; }
  bool isOpen() const { return open_; }

  void close() {
    if (!open_) return;
    open_ = false;
    handler_ = nullptr;
    stopWorker();
    listener_.reset();
  }

 private:
  void stopWorker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    loopback::signalWake(wake_);
    if (worker_.joinable()) worker_.join();
  }

  // Any thread (HttpReply may be called from anywhere it was carried to).
  void enqueueReply(std::uint64_t id, std::string wire) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      replies_.emplace_back(id, std::move(wire));
    }
    loopback::signalWake(wake_);
  }

  // Worker thread: hands the request to the loop. The check of open_ there
  // is what keeps a request parsed just before close() from reaching the
  // handler after it.
  void dispatch(std::uint64_t id, ReceivedRequest request) {
    std::weak_ptr<Impl> weak = weak_from_this();
    loop_.post([weak, id, request = std::move(request)]() mutable {
      std::shared_ptr<Impl> self = weak.lock();
      if (!self || !self->open_) return;
      self->callHandler(id, std::move(request));
    });
  }

  // Loop thread.
  void callHandler(std::uint64_t id, ReceivedRequest request) {
    std::weak_ptr<Impl> weak = weak_from_this();
    // A HEAD answer is the GET answer's head alone (RFC 9110, 9.3.2).
    const bool headOnly = request.method == "HEAD";
    HttpReply reply([weak, id, headOnly](HttpResponse response) {
      std::string wire = formatHttpResponse(response);
      if (headOnly) wire.resize(wire.size() - response.body.size());
      if (std::shared_ptr<Impl> self = weak.lock()) self->enqueueReply(id, std::move(wire));
    });
    // A copy, since the handler may close the listener while it runs.
    Handler handler = handler_;
    try {
      handler(std::move(request), std::move(reply));
    } catch (...) {
      // The dropped reply has answered 500 already.
      reportUnhandledTaskFailure(std::current_exception());
    }
  }

  void run() noexcept {
    try {
      serve();
    } catch (...) {
      // Nothing may leave the thread. The listener stops serving and the
      // failure goes where unexpected failures go, on the loop if possible.
      std::exception_ptr error = std::current_exception();
      try {
        loop_.post([error] { reportUnhandledTaskFailure(error); });
      } catch (...) {
        reportUnhandledTaskFailure(error);
      }
    }
  }

  void serve() {
    std::vector<Connection> connections;
    std::vector<PollEntry> polled;
    std::vector<Connection*> polledConnections;
    std::uint64_t nextId = 1;
    Clock::time_point acceptResumes = Clock::time_point::min();
    for (;;) {
      std::deque<std::pair<std::uint64_t, std::string>> replies;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        replies.swap(replies_);
      }
      Clock::time_point now = Clock::now();
      for (auto& [id, wire] : replies) {
        auto it = std::find_if(connections.begin(), connections.end(), [id = id](const Connection& c) {
          return c.id == id && c.phase == Phase::awaitingReply;
        });
        if (it != connections.end()) startWriting(*it, std::move(wire), now);
      }
      std::erase_if(connections, [](const Connection& c) { return c.finished; });

      polled.clear();
      polledConnections.clear();
      polled.push_back({wake_.receiver.get(), false, false});
      bool watchListener = now >= acceptResumes;
      if (watchListener) polled.push_back({listener_.get(), false, false});
      Clock::time_point wakeAt = watchListener ? Clock::time_point::max() : acceptResumes;
      for (Connection& c : connections) {
        // A connection waiting for its answer is not polled: a client that
        // hung up would otherwise report POLLHUP on every round.
        if (c.phase == Phase::awaitingReply) continue;
        polled.push_back({c.socket.get(), c.phase == Phase::writing, false});
        polledConnections.push_back(&c);
        wakeAt = std::min(wakeAt, c.deadline);
      }

      if (!loopback::pollSockets(polled, pollTimeout(now, wakeAt))) continue;
      now = Clock::now();
      if (polled[0].ready) loopback::drainWake(wake_);
      std::size_t first = watchListener ? 2 : 1;
      // Connections before accepting, so that slots freed in this round are
      // available to the connections accepted in it.
      for (std::size_t i = 0; i < polledConnections.size(); ++i) {
        Connection& c = *polledConnections[i];
        if (polled[first + i].ready) service(c, now);
        if (c.phase != Phase::awaitingReply && now >= c.deadline) c.finished = true;
      }
      std::erase_if(connections, [](const Connection& c) { return c.finished; });
      if (watchListener && polled[1].ready) acceptAll(connections, nextId, acceptResumes, now);
    }
  }

  void acceptAll(std::vector<Connection>& connections, std::uint64_t& nextId, Clock::time_point& acceptResumes,
                 Clock::time_point now) {
    for (;;) {
      Socket socket;
      switch (loopback::acceptClient(listener_.get(), socket)) {
        case AcceptStatus::accepted:
          break;
        case AcceptStatus::retry:
          continue;
        case AcceptStatus::empty:
          return;
        case AcceptStatus::failed:
          acceptResumes = now + kAcceptBackoff;
          return;
      }
      // Over the cap, with no slot to take, the socket is closed right here
      // by its owner.
      if (connections.size() >= options_.maxConnections && !evictOneReading(connections)) continue;
      connections.emplace_back(nextId++, std::move(socket), options_.limits, now,
                               now + std::min(options_.requestLineTimeLimit, options_.clientTimeLimit));
    }
  }

  // Drops the oldest connection still reading its request, preferring one
  // whose request line has not arrived; false when every one has a whole
  // request (answered or waiting for its answer).
  static bool evictOneReading(std::vector<Connection>& connections) {
    auto oldest = connections.end();
    for (auto it = connections.begin(); it != connections.end(); ++it) {
      if (it->phase != Phase::reading) continue;
      if (oldest == connections.end() || (oldest->requestLineArrived && !it->requestLineArrived) ||
          (oldest->requestLineArrived == it->requestLineArrived && it->acceptedAt < oldest->acceptedAt)) {
        oldest = it;
      }
    }
    if (oldest == connections.end()) return false;
    connections.erase(oldest);
    return true;
  }

  void service(Connection& c, Clock::time_point now) {
    char buffer[4096];
    switch (c.phase) {
      case Phase::reading: {
        IoResult r = loopback::receiveSome(c.socket.get(), buffer, sizeof buffer);
        if (r.status == IoResult::Status::wouldBlock) return;
        if (r.status == IoResult::Status::failed || r.bytes == 0) {
          // Gone, or hung up before finishing the request.
          c.finished = true;
          return;
        }
        if (!c.requestLineArrived && std::string_view(buffer, r.bytes).find('\n') != std::string_view::npos) {
          c.requestLineArrived = true;
          c.deadline = c.acceptedAt + options_.clientTimeLimit;
        }
        switch (c.reader.feed(std::string_view(buffer, r.bytes))) {
          case HttpRequestReader::Outcome::needMore:
            return;
          case HttpRequestReader::Outcome::complete:
            c.phase = Phase::awaitingReply;
            dispatch(c.id, c.reader.takeRequest());
            return;
          case HttpRequestReader::Outcome::error:
            startWriting(c, formatHttpResponse(httpErrorResponse(c.reader.errorStatus())), now);
            return;
        }
        return;
      }
      case Phase::writing:
        flush(c);
        return;
      case Phase::draining: {
        IoResult r = loopback::receiveSome(c.socket.get(), buffer, sizeof buffer);
        if (r.status == IoResult::Status::wouldBlock) return;
        if (r.status == IoResult::Status::failed || r.bytes == 0) {
          c.finished = true;
          return;
        }
        c.drained += r.bytes;
        if (c.drained > kMaxDrainBytes) c.finished = true;
        return;
      }
      case Phase::awaitingReply:
        return;
    }
  }

  void startWriting(Connection& c, std::string wire, Clock::time_point now) {
    c.output = std::move(wire);
    c.sent = 0;
    c.phase = Phase::writing;
    c.deadline = now + options_.clientTimeLimit;
    flush(c);
  }

  void flush(Connection& c) {
    while (c.sent < c.output.size()) {
      IoResult r = loopback::sendSome(c.socket.get(), c.output.data() + c.sent, c.output.size() - c.sent);
      if (r.status != IoResult::Status::done) {
        if (r.status == IoResult::Status::failed) c.finished = true;
        return;
      }
      c.sent += r.bytes;
    }
    loopback::shutdownSend(c.socket.get());
    c.phase = Phase::draining;
  }

  // First member: the socket library stays up until every socket below is
  // closed.
  loopback::SocketSession session_;
  EventLoop& loop_;
  Handler handler_;  // loop thread
  LoopbackListenerOptions options_;
  // Before listener_, whose initialiser sets it.
  std::uint16_t port_ = 0;
  Socket listener_;
  loopback::WakeChannel wake_;
  bool open_ = false;  // loop thread
  std::thread worker_;

  std::mutex mutex_;
  bool stopping_ = false;
  std::deque<std::pair<std::uint64_t, std::string>> replies_;
};

LoopbackListener::LoopbackListener(Handler handler, LoopbackListenerOptions options)
    : LoopbackListener(EventLoop::current(), std::move(handler), options) {}

LoopbackListener::LoopbackListener(EventLoop& loop, Handler handler, LoopbackListenerOptions options)
    // Not make_shared: with the object inside the control block, a throwing
    // constructor trips UBSan's vptr check in libstdc++.
    : impl_(std::make_unique<Impl>(loop, std::move(handler), options)) {
  impl_->start();
}

LoopbackListener::~LoopbackListener() { close(); }

std::uint16_t LoopbackListener::port() const { return impl_->port(); }

bool LoopbackListener::isOpen() const { return impl_->isOpen(); }

void LoopbackListener::close() { impl_->close(); }

}  // namespace sorvane
