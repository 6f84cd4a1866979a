/*
 * Talks to the loopback address over a bare socket, so a test controls the exact bytes sent and
 * sees the exact bytes returned. Reads share pending_: what readUntil or peerClosed took beyond
 * its need waits there and is handed out first by the next read.
 */
#include "service/tests/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

namespace sorvane::service::testing {

namespace {
// Only guards against a hang; the service answers at once.
constexpr int kGuardMs = 20'000;
}  // namespace

RawConnection::RawConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (!fd_) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("connect failed");
  }
}

void RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error; a SIGPIPE would end the test
    // program.
    ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the service may close early; the answer tells why
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string RawConnection::readAll(std::size_t limit) {
  std::string out = std::move(pending_);
  pending_.clear();
  // The limit is checked between reads, so the result can exceed it by almost one buffer.
  while (out.size() < limit) {
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, kGuardMs) <= 0) break;
    char buffer[16 * 1024];
    ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string RawConnection::readUntil(std::string_view marker) {
  std::string out = std::move(pending_);
  pending_.clear();
  // Searching the whole text again finds a marker split across two reads.
  while (out.find(marker) == std::string::npos) {
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, kGuardMs) <= 0) break;
    char buffer[16 * 1024];
    ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  std::size_t end = out.find(marker);
  if (end != std::string::npos) {
    pending_ = out.substr(end + marker.size());
    out.resize(end + marker.size());
  }
  return out;
}

bool RawConnection::peerClosed() {
  // Unread bytes mean the end of the stream has not been reached yet.
  if (!pending_.empty()) return false;
  pollfd p{fd_.get(), POLLIN, 0};
  if (::poll(&p, 1, kGuardMs) <= 0) return false;
  char byte;
  ssize_t n = ::recv(fd_.get(), &byte, 1, 0);
  // The probe consumed a real byte, so it is kept for the next read.
  if (n > 0) pending_.push_back(byte);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

}  // namespace sorvane::service::testing
