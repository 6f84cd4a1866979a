// The Winsock calls of the loopback listener (see loopback_socket.h).

// winsock2.h must come before windows.h (win32_handles.h), which would
// otherwise pull in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <system_error>
#include <type_traits>
#include <vector>

#include "base/loopback_socket.h"
#include "base/win32_handles.h"

namespace sorvane::loopback {

// The header spells SOCKET without including winsock2.h.
static_assert(std::is_same_v<NativeSocket, SOCKET>);
static_assert(kInvalidSocket == INVALID_SOCKET);

namespace {

[[noreturn]] void throwWsa(const char* what, int error = ::WSAGetLastError()) {
  throw std::system_error(win::lastErrorCode(static_cast<DWORD>(error)), what);
}

// Sockets made here are not inheritable, so that a child process (the
// browser launcher) cannot keep the port open.
Socket openSocket(int type, int protocol) {
  Socket s(::WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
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

}  // namespace

void closeSocket(NativeSocket s) noexcept { ::closesocket(s); }

// Winsock must be started before any socket call and stays started while
// the listener's sockets exist; WSAStartup and WSACleanup are counted.
SocketSession::SocketSession() {
  WSADATA data;
  if (int error = ::WSAStartup(MAKEWORD(2, 2), &data); error != 0) throwWsa("loopback listener: WSAStartup", error);
}

SocketSession::~SocketSession() { ::WSACleanup(); }

Socket openListener(int backlog, std::uint16_t& port) {
  Socket listener = openSocket(SOCK_STREAM, IPPROTO_TCP);
  // Without it another program could bind the same port with
  // SO_REUSEADDR and take over the callback.
  BOOL exclusive = TRUE;
  if (::setsockopt(listener.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0) {
    throwWsa("loopback listener: SO_EXCLUSIVEADDRUSE");
  }
  sockaddr_in address = loopbackAddress(0);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throwWsa("loopback listener: bind to 127.0.0.1");
  }
  if (::listen(listener.get(), backlog) != 0) throwWsa("loopback listener: listen");
  if (!setNonBlocking(listener.get())) throwWsa("loopback listener: FIONBIO");
  port = boundPort(listener.get());
  return listener;
}

AcceptStatus acceptClient(NativeSocket listener, Socket& client) {
  client.reset(::accept(listener, nullptr, nullptr));
  if (!client) {
    int error = ::WSAGetLastError();
    // WSAECONNRESET: a client gave up while queued; the next may be fine.
    if (error == WSAECONNRESET || error == WSAEINTR) return AcceptStatus::retry;
    if (error == WSAEWOULDBLOCK) return AcceptStatus::empty;
    // Out of buffers, say.
    return AcceptStatus::failed;
  }
  // Accepted sockets take the listener's non-blocking mode; setting it
  // again costs nothing and does not depend on that.
  if (!setNonBlocking(client.get())) {
    client.reset();
    return AcceptStatus::retry;
  }
  // Best effort: the flag matters only if some code starts a child process
  // that inherits handles.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(client.get()), HANDLE_FLAG_INHERIT, 0);
  return AcceptStatus::accepted;
}

// WSAPoll waits on sockets only, so the wake-up is a UDP socket connected
// to itself; connected, it takes datagrams from itself alone. It is both
// ends, so the channel's sender stays empty.
WakeChannel openWakeChannel() {
  WakeChannel channel;
  channel.receiver = openSocket(SOCK_DGRAM, IPPROTO_UDP);
  SOCKET wake = channel.receiver.get();
  sockaddr_in address = loopbackAddress(0);
  if (::bind(wake, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throwWsa("loopback listener: bind wake socket");
  }
  address.sin_port = htons(boundPort(wake));
  if (::connect(wake, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throwWsa("loopback listener: connect wake socket");
  }
  if (!setNonBlocking(wake)) throwWsa("loopback listener: FIONBIO");
  return channel;
}

void signalWake(const WakeChannel& channel) noexcept {
  char byte = 1;
  ::send(channel.receiver.get(), &byte, 1, 0);
}

void drainWake(const WakeChannel& channel) noexcept {
  char buffer[64];
  while (::recv(channel.receiver.get(), buffer, sizeof buffer, 0) > 0) {
  }
}

bool pollSockets(std::vector<PollEntry>& entries, int timeoutMs) {
  // WSAPoll refuses event flags it does not support (POLLPRI among them),
  // so only the normal-data flags are asked for.
  std::vector<WSAPOLLFD> polled;
  polled.reserve(entries.size());
  for (const PollEntry& e : entries) {
    polled.push_back({e.socket, static_cast<SHORT>(e.wantWrite ? POLLWRNORM : POLLRDNORM), 0});
  }
  if (::WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), timeoutMs) == SOCKET_ERROR) {
    throwWsa("loopback listener: WSAPoll");
  }
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].ready = polled[i].revents != 0;
  return true;
}

IoResult receiveSome(NativeSocket s, char* buffer, std::size_t size) {
  int n = ::recv(s, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
  if (n != SOCKET_ERROR) return {IoResult::Status::done, static_cast<std::size_t>(n)};
  return {::WSAGetLastError() == WSAEWOULDBLOCK ? IoResult::Status::wouldBlock : IoResult::Status::failed, 0};
}

IoResult sendSome(NativeSocket s, const char* data, std::size_t size) {
  int n = ::send(s, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
  if (n != SOCKET_ERROR) return {IoResult::Status::done, static_cast<std::size_t>(n)};
  return {::WSAGetLastError() == WSAEWOULDBLOCK ? IoResult::Status::wouldBlock : IoResult::Status::failed, 0};
}

void shutdownSend(NativeSocket s) noexcept { ::shutdown(s, SD_SEND); }

}  // namespace sorvane::loopback
