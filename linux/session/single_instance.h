#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "base/event_loop.h"
#include "linux/session/unique_fd.h"

namespace sorvane {

// A second start hands over and ends with the same code as on Windows.
inline constexpr int kSecondInstanceExitCode = 0;

// What a second start asks of the running instance.
enum class InstanceWish : unsigned char {
  // Started with "--background": nothing changes.
  none = 0,
  // Bring the main window forward.
  showWindow = 1,
};

enum class InstanceRole {
  // This process is the main process of the session and listens for others.
  first,
  // Another main process runs and has been given the wish: exit with
  // kSecondInstanceExitCode.
  handedOver,
  // Another main process holds the instance lock but could not be reached
  // (or answered as another user): exit with kSecondInstanceExitCode too.
  unreachable,
  // The private folder is unusable (missing, not ours, open to others, a
  // symlink): run as the main process without single-instance protection.
  unprotected,
};

class SingleInstance;

struct SingleInstanceClaim {
  InstanceRole role = InstanceRole::unprotected;
  // Only for `first`: keeps the claim until it is destroyed.
  std::unique_ptr<SingleInstance> instance;
};

// $XDG_RUNTIME_DIR/sorvane when XDG_RUNTIME_DIR is an absolute path, else
// /tmp/sorvane-<uid>.
std::filesystem::path instanceFolder();

// Claims the single instance of the user's session in `folder` (created with
// mode 0700 when missing; used only when it is a real folder owned by this
// user and closed to everyone else). The first process holds an exclusive
// lock on a file there for its life and listens on a Unix socket beside it;
// the lock goes with the process, so a socket left by a crash never blocks
// the next start. A later start finds the lock taken, connects, checks that
// the listener runs as the same user and sends `wish`.
//
// `onShowWindow` runs on `loop` for every later start that asks to show the
// window; connections from other users are refused. Call on the loop thread;
// the loop must outlive the returned instance.
SingleInstanceClaim claimSingleInstance(const std::filesystem::path& folder, EventLoop& loop, InstanceWish wish,
                                        std::function<void()> onShowWindow);

// The first process's side: the lock, the listening socket and the thread
// that accepts the later starts.
class SingleInstance {
  // Only claimSingleInstance makes one.
  struct ClaimKey {
    explicit ClaimKey() = default;
  };

 public:
  SingleInstance(ClaimKey, EventLoop& loop, UniqueFd lockFile, std::filesystem::path socketPath,
                 std::function<void()> onShowWindow);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // False when the socket could not be set up: the instance still holds the
  // lock, but later starts cannot reach it.
  bool listening() const { return static_cast<bool>(listener_); }

 private:
  friend SingleInstanceClaim claimSingleInstance(const std::filesystem::path&, EventLoop&, InstanceWish,
                                                 std::function<void()>);
  void startListening(UniqueFd listener);
  void acceptLoop();

  EventLoop& loop_;
  UniqueFd lockFile_;
  std::filesystem::path socketPath_;
  // Shared with the callbacks posted to the loop, which run only while it
  // lives.
  std::shared_ptr<std::function<void()>> onShowWindow_;
  UniqueFd listener_;
  UniqueFd stopEvent_;
  std::thread acceptThread_;
};

}  // namespace sorvane
