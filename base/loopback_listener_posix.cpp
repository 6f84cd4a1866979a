// The POSIX socket calls of the loopback listener (see loopback_socket.h).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "base/loopback_socket.h"

namespace sorvane::loopback {

namespace {

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// EINTR counts: the socket is polled again, and the call retried, in the
// next round.
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

void closeSocket(NativeSocket s) noexcept { ::close(s); }

SocketSession::SocketSession() = default;
SocketSession::~SocketSession() = default;

// POSIX sockets share an address only when asked (SO_REUSEADDR or
// SO_REUSEPORT), so a plain bind is exclusive already.
Socket openListener(int backlog, std::uint16_t& port) {
  Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener) throwErrno("loopback listener: socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throwErrno("loopback listener: bind to 127.0.0.1");
  }
  if (::listen(listener.get(), backlog) != 0) throwErrno("loopback listener: listen");
  socklen_t length = sizeof address;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throwErrno("loopback listener: getsockname");
  }
  port = ntohs(address.sin_port);
  return listener;
}

AcceptStatus acceptClient(NativeSocket listener, Socket& client) {
  client.reset(::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (client) return AcceptStatus::accepted;
  // ECONNABORTED: a client gave up while queued; the next may be fine.
  if (errno == EINTR || errno == ECONNABORTED) return AcceptStatus::retry;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return AcceptStatus::empty;
  return AcceptStatus::failed;
}

// A pipe: the descriptors are not sockets, but poll and close treat them
// alike.
WakeChannel openWakeChannel() {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) throwErrno("loopback listener: pipe");
  WakeChannel channel;
  channel.receiver.reset(pipeFds[0]);
  channel.sender.reset(pipeFds[1]);
  return channel;
}

void signalWake(const WakeChannel& channel) noexcept {
  char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(channel.sender.get(), &byte, 1);
}

void drainWake(const WakeChannel& channel) noexcept {
  char buffer[64];
  while (::read(channel.receiver.get(), buffer, sizeof buffer) > 0) {
  }
}

bool pollSockets(std::vector<PollEntry>& entries, int timeoutMs) {
  std::vector<pollfd> polled;
  polled.reserve(entries.size());
  for (const PollEntry& e : entries) {
    polled.push_back({e.socket, static_cast<short>(e.wantWrite ? POLLOUT : POLLIN), 0});
  }
  if (::poll(polled.data(), polled.size(), timeoutMs) < 0) {
    if (errno == EINTR) return false;
    throwErrno("loopback listener: poll");
  }
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].ready = polled[i].revents != 0;
  return true;
}

IoResult receiveSome(NativeSocket s, char* buffer, std::size_t size) {
  ssize_t n = ::recv(s, buffer, size, 0);
  if (n >= 0) return {IoResult::Status::done, static_cast<std::size_t>(n)};
  return {wouldBlock(errno) ? IoResult::Status::wouldBlock : IoResult::Status::failed, 0};
}

IoResult sendSome(NativeSocket s, const char* data, std::size_t size) {
  for (;;) {
    // MSG_NOSIGNAL: a client that hung up must not raise SIGPIPE.
    ssize_t n = ::send(s, data, size, MSG_NOSIGNAL);
    if (n >= 0) return {IoResult::Status::done, static_cast<std::size_t>(n)};
    if (errno == EINTR) continue;
    return {errno == EAGAIN || errno == EWOULDBLOCK ? IoResult::Status::wouldBlock : IoResult::Status::failed, 0};
  }
}

void shutdownSend(NativeSocket s) noexcept { ::shutdown(s, SHUT_WR); }

}  // namespace sorvane::loopback
