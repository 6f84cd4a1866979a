/*
 * Starts the service binary as a child process, learns its port from the first line it prints and
 * later ends it with SIGTERM. Standard output comes back through a pipe and standard error goes to
 * a file in a temporary directory, which can be read while the child runs or after it ends. The
 * long-lived class and the run-to-exit helper share the same spawn, read and wait functions.
 */
#include "service/tests/service_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace sorvane::service::testing {

namespace {

// Guards against a service that never starts; not a measurement.
constexpr auto kStartLimit = std::chrono::seconds(30);

struct Spawned {
  pid_t pid = -1;
  int stdoutFd = -1;
};

// The caller takes over both results: it must wait for the pid and close the descriptor.
Spawned spawnService(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment,
                     const std::filesystem::path& stderrFile) {
  int pipeFds[2];
  // With O_CLOEXEC both original pipe ends vanish in the child at exec; the copy made by dup2
  // lacks the flag and stays open as its standard output.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> argStrings = {SORVANE_SERVICE_BINARY};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  // These pointers lead into argStrings, which must not change until the spawn is done; envp
  // relies on envStrings in the same way.
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  envStrings.insert(envStrings.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, SORVANE_SERVICE_BINARY, &actions, nullptr, argv.data(), envp.data());
  // The parent's write end is closed next, since a reader gets no end of stream while any copy of
  // it is open.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // posix_spawn returns the error number itself and need not set errno.
  if (rc != 0) {
    ::close(pipeFds[0]);
    throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(rc));
  }
  return {pid, pipeFds[0]};
}

// Reads up to the first line break; empty when the stream ends first.
std::string readFirstLine(int fd) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (line.find('\n') == std::string::npos) {
    // The wait is worked out anew from one deadline, so output that trickles in cannot stretch the
    // 30 seconds.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  return line;
}

std::string readAll(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int waitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Follows the shell's convention: death by SIGTERM, signal 15, gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

ServiceProcess::ServiceProcess(std::vector<std::string> args, std::vector<std::string> environment) {
  // Port 0 lets the system pick a free port, so services can run side by side.
  args.insert(args.begin(), {"--port", "0"});
  Spawned spawned = spawnService(args, environment, dir_.path() / "stderr.txt");
  pid_ = spawned.pid;
  stdoutFd_ = spawned.stdoutFd;

  std::string line = readFirstLine(stdoutFd_);
  const std::string prefix = "listening on http://127.0.0.1:";
  // Requiring the slash and line break guards against a port number cut off halfway.
  if (!line.starts_with(prefix) || line.find("/\n") == std::string::npos) {
    // The destructor does not run when a constructor throws, so the child has to be ended and
    // reaped here.
    stop();
    throw std::runtime_error("sorvane-service did not start; first line \"" + line + "\", errors:\n" + errorOutput());
  }
  // Parsing stops at the slash after the digits.
  port_ = static_cast<std::uint16_t>(std::stoul(line.substr(prefix.size())));
}

ServiceProcess::~ServiceProcess() {
  // After an explicit stop() the pid is -1, and judging the exit status is left to that caller.
  if (pid_ < 0) return;
  // A clean exit on SIGTERM is part of every test; a sanitizer report in the
  // service also ends up here as a failed exit.
  int status = stop();
  if (status != 0) ADD_FAILURE() << "sorvane-service exited with status " << status << "; errors:\n" << errorOutput();
}

std::string ServiceProcess::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string ServiceProcess::url(std::string_view path) const { return origin() + "/" + std::string(path); }

int ServiceProcess::stop() {
  if (pid_ < 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = waitForExit(pid_);
  // Forgetting the pid makes a second stop() return -1 without signalling a process that may have
  // reused the number.
  pid_ = -1;
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
  stdoutFd_ = -1;
  return status;
}

std::string ServiceProcess::errorOutput() const { return readFile(dir_.path() / "stderr.txt"); }

ExitResult runServiceToExit(std::vector<std::string> args) {
  testing_support::TempDir dir;
  Spawned spawned = spawnService(args, {}, dir.path() / "stderr.txt");
  ExitResult result;
  // Output is drained before waiting, because a child blocked on a full pipe would never exit.
  result.output = readAll(spawned.stdoutFd);
  ::close(spawned.stdoutFd);
  result.status = waitForExit(spawned.pid);
  result.errorOutput = readFile(dir.path() / "stderr.txt");
  return result;
}

}  // namespace sorvane::service::testing
