/*
 * Starts a program on Linux as a detached child through posix_spawn, and looks up the temporary
 * folder. Two small owners hold the spawn's file actions and its attributes; startDetached fills
 * both, builds the argument array and then makes a single spawn call. A setup step that reports an
 * error before that call makes it return false with nothing started.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <string>
#include <system_error>
#include <vector>

#include "app/services/installer_launch.h"

extern char** environ;

namespace sorvane::platform {

namespace {

// Destroys the actions only if their init succeeded. Copying is deleted because two owners would
// destroy the same object twice.
class SpawnActions {
 public:
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() {
    if (ok_) ::posix_spawnattr_destroy(&attributes_);
  }
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  bool ok_ = false;
};

}  // namespace

bool startDetached(const std::filesystem::path& program, std::span<const std::string_view> arguments,
                   const std::filesystem::path& workingFolder) noexcept {
  // The function is noexcept, so an exception from a string or vector allocation would end the
  // process if it were not caught here.
  try {
    // A downloaded file arrives without the execute bit.
    std::error_code ignored;
    std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add,
                                 ignored);

    SpawnActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) return false;
    // Its own session and no descriptor of ours, so that the program outlives
    // this process and holds none of its pipes, sockets or terminal open.
    if (::posix_spawn_file_actions_addchdir_np(actions.get(), workingFolder.c_str()) != 0) return false;
    // File actions run in the child in the order they are added: descriptors 0 to 2 are reopened
    // on /dev/null, then everything from 3 up is closed.
    for (int fd = 0; fd <= 2; ++fd) {
      int flags = fd == 0 ? O_RDONLY : O_WRONLY;
      if (::posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", flags, 0) != 0) return false;
    }
    if (::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) != 0) return false;
    // A signal mask survives exec, so signals blocked in the calling thread would stay blocked in
    // the new program without this empty one.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    if (::posix_spawnattr_setsigmask(attributes.get(), &noSignals) != 0) return false;
    // The mask set above takes effect only with POSIX_SPAWN_SETSIGMASK.
    if (::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK) != 0) return false;

    std::string path = program.string();
    std::vector<std::string> owned{path};
    for (std::string_view argument : arguments) owned.emplace_back(argument);
    // Filled only once `owned` is complete, since a growing vector may move its strings and leave
    // these pointers dangling. One argument "a" gives {path, "a", nullptr}.
    std::vector<char*> argv;
    for (std::string& text : owned) argv.push_back(text.data());
    argv.push_back(nullptr);

    // The child is not waited for: the app quits right after starting it,
    // and the system reaps it then.
    pid_t pid = 0;
    return ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environ) == 0;
  } catch (...) {
    return false;
  }
}

std::filesystem::path temporaryFolder() { return std::filesystem::temp_directory_path(); }

}  // namespace sorvane::platform
