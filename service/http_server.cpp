/*
 * Serves HTTP on the loopback interface with one accept thread and one thread per connection. The
 * constructor binds and listens, so the port is known before start() begins accepting; each
 * connection thread then reads a head and body, calls the handler and sends its answer, again and
 * again until one side ends it. The handler is shared by these threads and must bear concurrent
 * calls. The connection list is guarded by mutex_, and stop() wakes waiting threads through a
 * pipe, a condition variable and socket shutdown before joining them.
 */
#include "service/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace sorvane::service {

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so it must be called right after the failed call, before anything else can change
// it.
std::system_error systemError(const char* what) { return std::system_error(errno, std::generic_category(), what); }

// Never negative, because poll takes a negative timeout as waiting forever; 0 makes it return at
// once.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

enum class ReadResult { data, closed, timedOut };

// One recv into `buffer`, waiting at most until `deadline`.
ReadResult readSome(int fd, std::string& buffer, Clock::time_point deadline) {
  while (true) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, remainingMs(deadline));
    if (ready < 0) {
      // A signal only restarts the wait with the time still left, so it does not move the
      // deadline.
      if (errno == EINTR) continue;
      return ReadResult::closed;
    }
    if (ready == 0) return ReadResult::timedOut;
    char chunk[16 * 1024];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return ReadResult::closed;
    }
    // Zero bytes mean that the peer has ended its side.
    if (n == 0) return ReadResult::closed;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return ReadResult::data;
  }
}

bool sendAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a vanished peer into an error; otherwise SIGPIPE would by
    // default end the process. A send may take only part of the bytes, so the loop drops what went
    // out and goes on.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    pollfd p{fd, POLLOUT, 0};
    int ready = ::poll(&p, 1, remainingMs(deadline));
    if (ready <= 0 && !(ready < 0 && errno == EINTR)) return false;
  }
  return true;
}

HttpResponse errorAnswer(int status, const std::string& message) {
  HttpResponse response;
  response.status = status;
  response.setBody(message + "\n", "text/plain; charset=utf-8");
  // After a refusal, unread bytes of the request may still follow and would be taken for the next
  // head, so the connection is not reused.
  response.closeConnection = true;
  return response;
}

}  // namespace

HttpServer::HttpServer(HttpServerOptions options) : options_(std::move(options)) {
  listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener_) throw systemError("socket");
  // SO_REUSEADDR lets a restarted service bind its port while old connections are still in
  // TIME_WAIT.
  int on = 1;
  ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(options_.port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw systemError("bind");
  if (::listen(listener_.get(), 128) != 0) throw systemError("listen");
  // With port 0 the kernel picks a free one; reading the address back gives the port really in
  // use.
  socklen_t length = sizeof address;
  if (::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw systemError("getsockname");
  }
  port_ = ntohs(address.sin_port);

  int pipeFds[2];
  // Non-blocking, so the write in stop() cannot hang.
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) throw systemError("pipe2");
  wakeRead_.reset(pipeFds[0]);
  wakeWrite_.reset(pipeFds[1]);
}

// The handler is stored before the thread exists, so no connection can run without it. Call this
// once: assigning over a running thread would terminate the process.
void HttpServer::start(RequestHandler handler) {
  handler_ = std::move(handler);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

HttpServer::~HttpServer() { stop(); }

// Can be called again, as the destructor does after an explicit stop. It must not be called from a
// handler, whose own thread it would try to join.
void HttpServer::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that pause() cannot test the flag, miss the notification and then
    // sleep its full time.
    stopping_ = true;
  }
  stopped_.notify_all();
  char byte = 1;
  [[maybe_unused]] ssize_t ignored = ::write(wakeWrite_.get(), &byte, 1);
  // Once this thread has ended, nothing else adds or reaps connections, so the list taken below is
  // complete.
  if (acceptThread_.joinable()) acceptThread_.join();

  std::list<std::unique_ptr<Connection>> connections;
  {
    std::lock_guard lock(mutex_);
    // Wakes every connection blocked in poll or recv; each fd stays open
    // until its thread is joined, so no number is reused meanwhile.
    for (auto& c : connections_) ::shutdown(c->fd.get(), SHUT_RDWR);
    // Taken out of the member so that the joins run without the mutex; a thread inside pause()
    // needs it to wake and finish.
    connections.swap(connections_);
  }
  for (auto& c : connections) {
    if (c->thread.joinable()) c->thread.join();
  }
  listener_.reset();
}

void HttpServer::acceptLoop() {
  while (!stopping()) {
    // The second entry is the pipe that stop() writes to. Its byte is not read back, so the pipe
    // stays readable.
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
    // The timeout only paces the reaping of ended connections.
    int ready = ::poll(fds, 2, 500);
    reapFinished();
    if (ready <= 0 || stopping()) continue;
    if (!(fds[0].revents & POLLIN)) continue;
    UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) {
      // Out of descriptors: the listener stays readable, so wait instead of spinning.
      if (errno == EMFILE || errno == ENFILE) pause(std::chrono::milliseconds(100));
      continue;
    }
    int on = 1;
    ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    std::lock_guard lock(mutex_);
    if (stopping() || connections_.size() >= options_.maxConnections) continue;  // closes the client
    auto connection = std::make_unique<Connection>();
    connection->fd = std::move(client);
    // The list owns the Connection through a pointer, so this address holds while list nodes are
    // moved about.
    Connection* raw = connection.get();
    std::uint64_t id = nextConnectionId_++;
    connections_.push_back(std::move(connection));
    raw->thread = std::thread([this, raw, id] {
      serve(*raw, id);
      closeGracefully(raw->fd.get());
      // Must come last: from here on the reaper may join this thread and destroy the Connection.
      raw->finished = true;
    });
  }
}

void HttpServer::reapFinished() {
  std::list<std::unique_ptr<Connection>> ended;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->finished) {
        // Taken before the splice, after which the iterator belongs to the other list.
        auto next = std::next(it);
        ended.splice(ended.end(), connections_, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  // Joined outside the lock, and only briefly, since these threads have already set their flag.
  for (auto& c : ended) c->thread.join();
}

// True when the whole time has passed, false when the server is stopping.
bool HttpServer::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !stopped_.wait_for(lock, duration, [this] { return stopping(); });
}

// Tells serve() whether the connection can go on; false covers failed writes, shutdown and
// deliveries that break off on purpose.
bool HttpServer::sendResponse(int fd, const HttpResponse& response, bool headOnly, bool closeAfter) {
  const Delivery& delivery = response.delivery;
  if (delivery.dropWithoutAnswer) return false;
  if (delivery.headDelay.count() > 0 && !pause(delivery.headDelay)) return false;
  if (!sendAll(fd, serializeHead(response, closeAfter || delivery.cutAfterHalf), options_.writeTimeout)) return false;
  if (headOnly || statusHasNoBody(response.status) || response.bodySize() == 0) return true;

  std::string_view body = *response.body;
  if (delivery.cutAfterHalf || delivery.stallAfterHalf.count() > 0) {
    // Rounds down: a body of 5 bytes is sent as 2, then 3.
    std::size_t half = body.size() / 2;
    if (!sendAll(fd, body.substr(0, half), options_.writeTimeout)) return false;
    if (delivery.stallAfterHalf.count() > 0 && !pause(delivery.stallAfterHalf)) return false;
    if (delivery.cutAfterHalf) return false;
    body.remove_prefix(half);
  }
  return sendAll(fd, body, options_.writeTimeout);
}

void HttpServer::serve(Connection& connection, std::uint64_t id) {
  const int fd = connection.fd.get();
  ConnectionContext context{id, 0};
  // Lives across requests, because a read may bring in the start of the next one.
  std::string buffer;
  const std::size_t maxHead = options_.headLimits.maxHeadBytes;

  while (!stopping()) {
    // The head: everything up to the first blank line.
    auto deadline = Clock::now() + options_.readTimeout;
    std::size_t headEnd = std::string::npos;
    std::optional<HttpResponse> refusal;
    while (true) {
      headEnd = buffer.find("\r\n\r\n");
      if (headEnd != std::string::npos) break;
      std::size_t firstLine = buffer.find("\r\n");
      // Tested before reading more, so a line without an end is refused early and the buffer
      // exceeds a limit by at most one read.
      if (firstLine == std::string::npos && buffer.size() > options_.headLimits.maxRequestLine) {
        refusal = errorAnswer(414, "The request line is too long.");
        break;
      }
      if (buffer.size() > maxHead) {
        refusal = errorAnswer(431, "The request head is too large.");
        break;
      }
      // The deadline covers the whole head, so bytes trickling in one by one do not extend it.
      ReadResult read = readSome(fd, buffer, deadline);
      if (read == ReadResult::closed || stopping()) return;
      if (read == ReadResult::timedOut) {
        // An idle keep-alive connection just ends; a half-sent head is told why.
        if (!buffer.empty()) sendResponse(fd, errorAnswer(408, "The request took too long to arrive."), false, true);
        return;
      }
    }
    if (refusal) {
      sendResponse(fd, *refusal, false, true);
      return;
    }

    // The 4 takes in the blank line that the parser requires. The parsed head holds copies, so the
    // buffer can be erased next.
    auto [head, headError] = parseRequestHead(std::string_view(buffer).substr(0, headEnd + 4), options_.headLimits);
    if (!head) {
      sendResponse(fd, errorAnswer(headError.status, headError.message), false, true);
      return;
    }
    buffer.erase(0, headEnd + 4);
    // Decided from the announced length, before the body is collected.
    if (head->contentLength > options_.maxBodyBytes) {
      sendResponse(fd, errorAnswer(413, "The request body is too large."), false, true);
      return;
    }
    // The client may be holding its body back until it gets this interim answer; if the body is
    // already here, none is needed.
    if (head->expectContinue && head->contentLength > buffer.size()) {
      if (!sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n", options_.writeTimeout)) return;
    }
    deadline = Clock::now() + options_.readTimeout;
    while (buffer.size() < head->contentLength) {
      ReadResult read = readSome(fd, buffer, deadline);
      if (read == ReadResult::closed || stopping()) return;
      if (read == ReadResult::timedOut) {
        sendResponse(fd, errorAnswer(408, "The request body took too long to arrive."), false, true);
        return;
      }
    }
    HttpRequest& request = head->request;
    // Takes exactly the announced length. With a length of 5 and 8 bytes buffered, the last 3 stay
    // for the next head.
    request.body = buffer.substr(0, head->contentLength);
    buffer.erase(0, head->contentLength);

    HttpResponse response;
    // An exception leaving the thread function would end the whole process, so a failing handler
    // becomes a 500.
    try {
      response = handler_(request, context);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "sorvane-service: %s %s failed: %s\n", request.method.c_str(), request.path.c_str(),
                   e.what());
      response = errorAnswer(500, "The request failed inside the service.");
    }
    // Settled before sending, because the head has to announce it.
    bool close = response.closeConnection || !request.wantsKeepAlive() || stopping();
    if (!sendResponse(fd, response, request.method == "HEAD", close) || close || response.delivery.cutAfterHalf) {
      return;
    }
  }
}

void HttpServer::closeGracefully(int fd) {
  // Closing with unread input makes the kernel send a reset, which can
  // destroy an answer the client has not read yet (a 413 sent before the
  // body arrived, say). So end our side first and drain what still comes.
  ::shutdown(fd, SHUT_WR);
  auto deadline = Clock::now() + std::chrono::seconds(2);
  std::string discard;
  std::size_t drained = 0;
  // The byte limit and the deadline bound how long a client that keeps sending can hold this
  // thread.
  while (!stopping() && drained < 4 * 1024 * 1024) {
    if (readSome(fd, discard, deadline) != ReadResult::data) break;
    drained += discard.size();
    discard.clear();
  }
  // The descriptor itself closes when the connection is reaped.
  ::shutdown(fd, SHUT_RDWR);
}

}  // namespace sorvane::service
