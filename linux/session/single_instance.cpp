#include "linux/session/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvane {

namespace {

constexpr char kLockFileName[] = "instance.lock";
constexpr char kSocketFileName[] = "instance.sock";

// The first process takes the lock before it listens: a start that comes in
// between retries for up to this long.
constexpr int kConnectAttempts = 100;
constexpr auto kConnectRetryDelay = std::chrono::milliseconds(20);
// A connected start sends its one byte at once; a peer that does not is
// dropped after this long. Peers are served side by side, so a silent one
// holds up nobody else.
constexpr auto kWishWait = std::chrono::milliseconds(1000);
// Silent peers beyond this many make room for new ones, oldest first.
constexpr std::size_t kMaxPendingPeers = 64;

bool isPrivateFolder(int folder) {
  struct stat status {};
  return ::fstat(folder, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
         (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// The folder, opened without following a symlink, when it is safe to use.
UniqueFd openPrivateFolder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened || !isPrivateFolder(opened.get())) return {};
  return opened;
}

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool peerIsThisUser(int socket) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
         peer.uid == ::geteuid();
}

UniqueFd listenOn(const sockaddr_un& address) {
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) return {};
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 16) != 0) {
    return {};
  }
  return listener;
}

// Reaches the running instance and gives it the wish.
InstanceRole handOver(const sockaddr_un& address, InstanceWish wish) {
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kConnectRetryDelay);
    UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection) return InstanceRole::unreachable;
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      if (errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN || errno == EINTR) continue;
      return InstanceRole::unreachable;
    }
    if (!peerIsThisUser(connection.get())) return InstanceRole::unreachable;
    auto byte = static_cast<unsigned char>(wish);
    ssize_t sent;
    do {
      sent = ::send(connection.get(), &byte, 1, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == 1 ? InstanceRole::handedOver : InstanceRole::unreachable;
  }
  return InstanceRole::unreachable;
}

// The wish byte of a peer whose socket is readable; nothing when it sent
// none (it hung up, or sent nothing yet).
std::optional<InstanceWish> readWish(int connection) {
  unsigned char byte = 0;
  ssize_t received;
  do {
    received = ::recv(connection, &byte, 1, MSG_DONTWAIT);
  } while (received < 0 && errno == EINTR);
  if (received != 1) return std::nullopt;
  if (byte == static_cast<unsigned char>(InstanceWish::showWindow)) return InstanceWish::showWindow;
  return InstanceWish::none;
}

// A later start connected and not yet heard.
struct PendingPeer {
  UniqueFd connection;
  Clock::time_point deadline;
};

}  // namespace

std::filesystem::path instanceFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    return std::filesystem::path(runtime) / "sorvane";
  }
  return std::filesystem::path("/tmp") / ("sorvane-" + std::to_string(::geteuid()));
}

SingleInstanceClaim claimSingleInstance(const std::filesystem::path& folder, EventLoop& loop, InstanceWish wish,
                                        std::function<void()> onShowWindow) {
  SingleInstanceClaim claim;
  UniqueFd folderFd = openPrivateFolder(folder);
  std::filesystem::path socketPath = folder / kSocketFileName;
  std::optional<sockaddr_un> address = socketAddress(socketPath);
  if (!folderFd || !address) return claim;

  UniqueFd lockFile(::openat(folderFd.get(), kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lockFile) return claim;
  if (::flock(lockFile.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return claim;
    claim.role = handOver(*address, wish);
    return claim;
  }

  // Holding the lock proves that nobody listens: a socket file still there
  // was left by a process that ended without cleaning up.
  ::unlinkat(folderFd.get(), kSocketFileName, 0);
  UniqueFd listener = listenOn(*address);
  claim.role = InstanceRole::first;
  claim.instance = std::make_unique<SingleInstance>(SingleInstance::ClaimKey{}, loop, std::move(lockFile), socketPath,
                                                    std::move(onShowWindow));
  if (listener) claim.instance->startListening(std::move(listener));
  return claim;
}

SingleInstance::SingleInstance(ClaimKey, EventLoop& loop, UniqueFd lockFile, std::filesystem::path socketPath,
                               std::function<void()> onShowWindow)
    : loop_(loop),
      lockFile_(std::move(lockFile)),
      socketPath_(std::move(socketPath)),
      onShowWindow_(std::make_shared<std::function<void()>>(std::move(onShowWindow))) {}

void SingleInstance::startListening(UniqueFd listener) {
  UniqueFd stopEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stopEvent) return;
  listener_ = std::move(listener);
  stopEvent_ = std::move(stopEvent);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

SingleInstance::~SingleInstance() {
  if (acceptThread_.joinable()) {
    std::uint64_t one = 1;
    // An eventfd write of 8 bytes cannot come back short.
    [[maybe_unused]] ssize_t written = ::write(stopEvent_.get(), &one, sizeof one);
    acceptThread_.join();
  }
  // The socket file goes while the lock is still held, so that it never
  // removes the socket of a process that started after this one.
  if (listener_) ::unlink(socketPath_.c_str());
}

void SingleInstance::acceptLoop() {
  std::weak_ptr<std::function<void()>> onShowWindow = onShowWindow_;
  std::vector<PendingPeer> pending;
  std::vector<pollfd> watched;
  for (;;) {
    Clock::time_point now = Clock::now();
    std::erase_if(pending, [&](const PendingPeer& peer) { return peer.deadline <= now; });
    watched.assign({{listener_.get(), POLLIN, 0}, {stopEvent_.get(), POLLIN, 0}});
    int timeout = -1;
    for (const PendingPeer& peer : pending) {
      watched.push_back({peer.connection.get(), POLLIN, 0});
      auto left = std::chrono::ceil<std::chrono::milliseconds>(peer.deadline - now).count();
      timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
    }
    if (::poll(watched.data(), watched.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;

    // Peers first: the entries after the two fixed ones are `pending` in order.
    std::vector<PendingPeer> stillWaiting;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (watched[2 + i].revents == 0) {
        stillWaiting.push_back(std::move(pending[i]));
        continue;
      }
      if (readWish(pending[i].connection.get()) != InstanceWish::showWindow) continue;
      // Runs only while the instance lives: it is destroyed on the loop
      // thread, where this runs too.
      loop_.post([onShowWindow] {
        if (auto callback = onShowWindow.lock(); callback && *callback) (*callback)();
      });
    }
    pending = std::move(stillWaiting);

    if ((watched[0].revents & POLLIN) == 0) continue;
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) {
      // Out of descriptors or the like: wait instead of spinning on a
      // listener that stays readable.
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      continue;
    }
    if (!peerIsThisUser(connection.get())) continue;
    if (pending.size() >= kMaxPendingPeers) pending.erase(pending.begin());
    pending.push_back({std::move(connection), Clock::now() + kWishWait});
  }
}

}  // namespace sorvane
