#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/services/browser.h"

extern char** environ;

namespace sorvane::platform {

namespace {

// A started child process that has not been reaped yet. Destroying it waits
// for the child, so that no zombie is left behind.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { waitForExit(); }

  // Blocking. The exit code, or none when the child was killed by a signal.
  std::optional<int> waitForExit() {
    if (pid_ <= 0) return exitCode_;
    int status = 0;
    pid_t reaped;
    do {
      reaped = ::waitpid(pid_, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    pid_ = 0;
    if (reaped > 0 && WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
    return exitCode_;
  }

 private:
  pid_t pid_;
  std::optional<int> exitCode_;
};

}  // namespace

Task<bool> runBrowserOpener(Uri uri) {
  std::string program = "xdg-open";
  std::string target = uri.toString();
  char* argv[] = {program.data(), target.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) co_return false;
  // Named outside the co_await: GCC 12 mishandles capturing lambdas there.
  auto wait = [child = std::make_shared<ChildProcess>(pid)] { return child->waitForExit(); };
  std::optional<int> exitCode = co_await inBackground(std::move(wait));
  co_return exitCode == 0;
}

}  // namespace sorvane::platform
