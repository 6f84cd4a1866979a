// winsock2.h must come before windows.h (win32_handles.h), which would
// otherwise pull in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/loopback_listener.h"
#include "base/task.h"
#include "base/unique_handle.h"
#include "base/win32_handles.h"

namespace sorvane {

namespace {

struct SocketTraits {
  using Type = SOCKET;
  static Type invalid() noexcept { return INVALID_SOCKET; }
  static void close(Type s) noexcept { ::closesocket(s); }
};
using UniqueSocket = UniqueHandle<SocketTraits>;

[[noreturn]] void throwWsa(const char* what, int error = ::WSAGetLastError()) {
  throw std::system_error(win::lastErrorCode(static_cast<DWORD>(error)), what);
}

// Winsock must be started before any socket call and stays started while
// the listener's sockets exist; WSAStartup and WSACleanup are counted.
class WinsockSession {
 public:
  WinsockSession() {
    WSADATA data;
    if (int error = ::WSAStartup(MAKEWORD(2, 2), &data); error != 0) throwWsa("loopback listener: WSAStartup", error);
  }
  ~WinsockSession() { ::WSACleanup(); }
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;
};

// Sockets made here are not inheritable, so that a child process (the
// browser launcher) cannot keep the port open.
UniqueSocket openSocket(int type, int protocol) {
  UniqueSocket s(::WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  if (!s) throwWsa("loopback listener: socket");
  return s;
}

bool setNonBlocking(SOCKET s) {
  u_long on = 1;
  return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

sockaddr_in loopbackAddress(u_short port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

u_short boundPort(SOCKET s) {
  sockaddr_in address{};
  int length = sizeof address;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) throwWsa("loopback listener: getsockname");
  return ntohs(address.sin_port);
}

// After the answer the listener keeps reading (and discarding) until the
// client closes, so that unread request bytes do not make the close a reset
// that destroys the answer in the client's buffers; but not forever.
constexpr std::size_t kMaxDrainBytes = 64 * 1024;
// Out of buffers, accept() fails while the listener stays readable; waiting
// this long avoids spinning on it.
constexpr Millis kAcceptBackoff{100};
constexpr int kBacklog = 32;

enum class Phase { reading, awaitingReply, writing, draining };

struct Connection {
  Connection(std::uint64_t i, UniqueSocket s, const HttpLimits& limits, Clock::time_point d)
      : id(i), socket(std::move(s)), reader(limits), deadline(d) {}

  std::uint64_t id;
  UniqueSocket socket;
  HttpRequestReader reader;
  Clock::time_point deadline;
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
      : loop_(loop), handler_(std::move(handler)), options_(options) {
    listener_ = openSocket(SOCK_STREAM, IPPROTO_TCP);
    // Without it another program could bind the same port with
    // SO_REUSEADDR and take over the callback.
    BOOL exclusive = TRUE;
    if (::setsockopt(listener_.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                     sizeof exclusive) != 0) {
      throwWsa("loopback listener: SO_EXCLUSIVEADDRUSE");
    }
    sockaddr_in address = loopbackAddress(0);
    if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throwWsa("loopback listener: bind to 127.0.0.1");
    }
    if (::listen(listener_.get(), kBacklog) != 0) throwWsa("loopback listener: listen");
    if (!setNonBlocking(listener_.get())) throwWsa("loopback listener: FIONBIO");
    port_ = boundPort(listener_.get());

    // WSAPoll waits on sockets only, so the wake-up is a UDP socket
    // connected to itself; connected, it takes datagrams from itself alone.
    wake_ = openSocket(SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in wakeAddress = loopbackAddress(0);
    if (::bind(wake_.get(), reinterpret_cast<const sockaddr*>(&wakeAddress), sizeof wakeAddress) != 0) {
      throwWsa("loopback listener: bind wake socket");
    }
    wakeAddress.sin_port = htons(boundPort(wake_.get()));
    if (::connect(wake_.get(), reinterpret_cast<const sockaddr*>(&wakeAddress), sizeof wakeAddress) != 0) {
      throwWsa("loopback listener: connect wake socket");
    }
    if (!setNonBlocking(wake_.get())) throwWsa("loopback listener: FIONBIO");
  }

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
    wake();
    if (worker_.joinable()) worker_.join();
  }

  void wake() {
    // A full buffer already holds a wake-up, so a failed send loses nothing.
    char byte = 1;
    ::send(wake_.get(), &byte, 1, 0);
  }

  void drainWake() {
    char buffer[64];
    while (::recv(wake_.get(), buffer, sizeof buffer, 0) > 0) {
    }
  }

  // Any thread (HttpReply may be called from anywhere it was carried to).
  void enqueueReply(std::uint64_t id, std::string wire) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      replies_.emplace_back(id, std::move(wire));
    }
    wake();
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
    HttpReply reply([weak, id](HttpResponse response) {
      std::string wire = formatHttpResponse(response);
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
    std::vector<WSAPOLLFD> polled;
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

      // WSAPoll refuses event flags it does not support (POLLPRI among
      // them), so only the normal-data flags are asked for.
      polled.clear();
      polledConnections.clear();
      polled.push_back({wake_.get(), POLLRDNORM, 0});
      bool watchListener = now >= acceptResumes;
      if (watchListener) polled.push_back({listener_.get(), POLLRDNORM, 0});
      Clock::time_point wakeAt = watchListener ? Clock::time_point::max() : acceptResumes;
      for (Connection& c : connections) {
        // A connection waiting for its answer is not polled: a client that
        // hung up would otherwise report POLLHUP on every round.
        if (c.phase == Phase::awaitingReply) continue;
        polled.push_back({c.socket.get(), static_cast<SHORT>(c.phase == Phase::writing ? POLLWRNORM : POLLRDNORM), 0});
        polledConnections.push_back(&c);
        wakeAt = std::min(wakeAt, c.deadline);
      }

      int ready = ::WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), pollTimeout(now, wakeAt));
      if (ready == SOCKET_ERROR) throwWsa("loopback listener: WSAPoll");
      now = Clock::now();
      if (polled[0].revents != 0) drainWake();
      std::size_t first = watchListener ? 2 : 1;
      // Connections before accepting, so that slots freed in this round are
      // available to the connections accepted in it.
      for (std::size_t i = 0; i < polledConnections.size(); ++i) {
        Connection& c = *polledConnections[i];
        if (polled[first + i].revents != 0) service(c, now);
        if (c.phase != Phase::awaitingReply && now >= c.deadline) c.finished = true;
      }
      std::erase_if(connections, [](const Connection& c) { return c.finished; });
      if (watchListener && polled[1].revents != 0) acceptAll(connections, nextId, acceptResumes, now);
    }
  }

  void acceptAll(std::vector<Connection>& connections, std::uint64_t& nextId, Clock::time_point& acceptResumes,
                 Clock::time_point now) {
    for (;;) {
      UniqueSocket socket(::accept(listener_.get(), nullptr, nullptr));
      if (!socket) {
        int error = ::WSAGetLastError();
        // WSAECONNRESET: a client gave up while queued; the next may be fine.
        if (error == WSAECONNRESET || error == WSAEINTR) continue;
        if (error != WSAEWOULDBLOCK) acceptResumes = now + kAcceptBackoff;
        return;
      }
      // Over the cap the socket is closed right here, by its owner.
      if (connections.size() >= options_.maxConnections) continue;
      // Accepted sockets take the listener's non-blocking mode; setting it
      // again costs nothing and does not depend on that.
      if (!setNonBlocking(socket.get())) continue;
      // Best effort: the flag matters only if some code starts a child
      // process that inherits handles.
      ::SetHandleInformation(reinterpret_cast<HANDLE>(socket.get()), HANDLE_FLAG_INHERIT, 0);
      connections.emplace_back(nextId++, std::move(socket), options_.limits, now + options_.clientTimeLimit);
    }
  }

  void service(Connection& c, Clock::time_point now) {
    char buffer[4096];
    switch (c.phase) {
      case Phase::reading: {
        int n = ::recv(c.socket.get(), buffer, sizeof buffer, 0);
        if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) return;
        if (n <= 0) {
          // Gone, or hung up before finishing the request.
          c.finished = true;
          return;
        }
        switch (c.reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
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
        int n = ::recv(c.socket.get(), buffer, sizeof buffer, 0);
        if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) return;
        if (n <= 0) {
          c.finished = true;
          return;
        }
        c.drained += static_cast<std::size_t>(n);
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
      int chunk = static_cast<int>(std::min<std::size_t>(c.output.size() - c.sent, INT_MAX));
      int n = ::send(c.socket.get(), c.output.data() + c.sent, chunk, 0);
      if (n == SOCKET_ERROR) {
        if (::WSAGetLastError() != WSAEWOULDBLOCK) c.finished = true;
        return;
      }
      c.sent += static_cast<std::size_t>(n);
    }
    ::shutdown(c.socket.get(), SD_SEND);
    c.phase = Phase::draining;
  }

  // First member: Winsock stays up until every socket below is closed.
  WinsockSession winsock_;
  EventLoop& loop_;
  Handler handler_;  // loop thread
  LoopbackListenerOptions options_;
  UniqueSocket listener_;
  UniqueSocket wake_;
  std::uint16_t port_ = 0;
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
