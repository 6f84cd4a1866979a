#pragma once

// Internal to the loopback listener: the few socket calls that differ
// between POSIX and Winsock, so that the listener's poll loop can be written
// once (loopback_listener.cpp). One implementation per OS, in
// loopback_listener_posix.cpp and loopback_listener_win.cpp. Every function
// that can fail for a reason the caller cannot handle throws
// std::system_error; the rest report through their return value.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/unique_handle.h"

namespace sorvane::loopback {

// The OS's socket handle type, spelled without the OS headers so that the
// portable code does not see them (windows.h brings a lot of macros).
#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // SOCKET
inline constexpr NativeSocket kInvalidSocket = ~NativeSocket{0};
#else
using NativeSocket = int;
inline constexpr NativeSocket kInvalidSocket = -1;
#endif

void closeSocket(NativeSocket s) noexcept;

struct SocketTraits {
  using Type = NativeSocket;
  static Type invalid() noexcept { return kInvalidSocket; }
  static void close(Type s) noexcept { closeSocket(s); }
};
using Socket = UniqueHandle<SocketTraits>;

// Keeps the socket library started (Winsock counts WSAStartup and
// WSACleanup) while it exists; nothing to do on POSIX. Outlives every socket
// of its owner by being constructed before them.
class SocketSession {
 public:
  SocketSession();
  ~SocketSession();
  SocketSession(const SocketSession&) = delete;
  SocketSession& operator=(const SocketSession&) = delete;
};

// A non-blocking, non-inheritable TCP socket listening on 127.0.0.1 at a
// port the system picks, which no other socket may share; `port` gets that
// port.
Socket openListener(int backlog, std::uint16_t& port);

enum class AcceptStatus {
  accepted,  // `client` holds a non-blocking connection
  retry,     // nothing usable this time, but the next one may be
  empty,     // no connection waiting
  failed,    // out of a resource; accepting again at once would spin
};
AcceptStatus acceptClient(NativeSocket listener, Socket& client);

// Something the worker can poll on and any thread can signal, since poll
// waits on descriptors only. `sender` is empty where `receiver` sends to
// itself.
struct WakeChannel {
  Socket receiver;
  Socket sender;
};
WakeChannel openWakeChannel();
// A full channel already holds a wake-up, so failing to add one loses
// nothing.
void signalWake(const WakeChannel& channel) noexcept;
void drainWake(const WakeChannel& channel) noexcept;

struct PollEntry {
  NativeSocket socket;
  bool wantWrite;  // readability otherwise
  // Set by pollSockets: any event, errors and hang-ups included, since the
  // next read or write is what tells them apart.
  bool ready = false;
};
// Waits up to `timeoutMs` (-1: no limit). Returns false when interrupted by
// a signal before anything was ready.
bool pollSockets(std::vector<PollEntry>& entries, int timeoutMs);

struct IoResult {
  enum class Status { done, wouldBlock, failed };
  Status status;
  // With done: the bytes moved; for a read, 0 means the peer has closed.
  std::size_t bytes = 0;
};
IoResult receiveSome(NativeSocket s, char* buffer, std::size_t size);
// Never raises SIGPIPE on a peer that has hung up.
IoResult sendSome(NativeSocket s, const char* data, std::size_t size);
void shutdownSend(NativeSocket s) noexcept;

}  // namespace sorvane::loopback
