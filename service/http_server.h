#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "service/http_message.h"
#include "service/unique_fd.h"

namespace sorvane::service {

// What a handler may keep about the connection a request came on.
struct ConnectionContext {
  std::uint64_t id = 0;
  // Free for the handler's own bookkeeping; starts at 0.
  std::uint64_t tag = 0;
};

using RequestHandler = std::function<HttpResponse(const HttpRequest&, ConnectionContext&)>;

struct HttpServerOptions {
  // 0 lets the system choose a free port.
  std::uint16_t port = 0;
  std::size_t maxBodyBytes = 1024 * 1024;
  RequestHeadLimits headLimits;
  // How long a connection may take to deliver a request head or a body, and
  // how long an idle keep-alive connection is kept open.
  std::chrono::milliseconds readTimeout{30'000};
  std::chrono::milliseconds writeTimeout{30'000};
  std::size_t maxConnections = 256;
};

// A small HTTP/1.1 server on 127.0.0.1 with one thread per connection and
// keep-alive. Requests need a Content-Length when they carry a body.
// The handler is called on connection threads, concurrently.
class HttpServer {
 public:
  // Binds and listens. Throws std::system_error when the port cannot be
  // bound. Connections wait in the backlog until start().
  explicit HttpServer(HttpServerOptions options);
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  ~HttpServer();

  std::uint16_t port() const { return port_; }
  // Starts accepting; call once.
  void start(RequestHandler handler);
  // Closes the listener and every connection and joins their threads.
  // Safe to call more than once.
  void stop();

 private:
  struct Connection {
    UniqueFd fd;
    std::thread thread;
    std::atomic<bool> finished{false};
  };

  void acceptLoop();
  void serve(Connection& connection, std::uint64_t id);
  void closeGracefully(int fd);
  // Joins the threads of connections that have ended.
  void reapFinished();
  bool sendResponse(int fd, const HttpResponse& response, bool headOnly, bool closeAfter);
  // Waits, unless the server stops first; false when it stops.
  bool pause(std::chrono::milliseconds duration);
  bool stopping() const { return stopping_.load(); }

  HttpServerOptions options_;
  RequestHandler handler_;
  UniqueFd listener_;
  UniqueFd wakeRead_;
  UniqueFd wakeWrite_;
  std::uint16_t port_ = 0;

  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable stopped_;
  std::list<std::unique_ptr<Connection>> connections_;
  std::uint64_t nextConnectionId_ = 1;
  std::thread acceptThread_;
};

}  // namespace sorvane::service
