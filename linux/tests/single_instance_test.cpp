// The single instance of the user's session, with real later starts: the
// instance_probe program run as a separate process.

#include "linux/session/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/run_loop.h"
#include "base/testing/temp_dir.h"
#include "linux/session/command_line.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the probe runs
// with the test's own environment.
extern char** environ;

namespace sorvane {
namespace {

using namespace std::chrono_literals;

// A started probe process; killed and reaped if the test leaves it running.
class Probe {
 public:
  // A constructor cannot use ASSERT, so failures are recorded with EXPECT and the members are left
  // in a state the destructor can handle.
  Probe(const std::filesystem::path& folder, const char* mode, bool captureOutput = false) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeEnds[2] = {-1, -1};
    if (captureOutput) {
      // With close-on-exec the probe does not inherit the pipe's own descriptors. The copy that
      // dup2 makes as its standard output does not carry the flag and stays open.
      EXPECT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
      posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    }
    // Kept in a local because probeArgs points into it and it must live until posix_spawn returns.
    std::string folderText = folder.native();
    const char* probeArgs[] = {INSTANCE_PROBE, folderText.c_str(), mode, nullptr};
    int spawned = ::posix_spawn(&pid_, INSTANCE_PROBE, &actions, nullptr, const_cast<char**>(probeArgs), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    // After a failed spawn the value of pid_ is unspecified; -1 keeps the destructor from sending
    // SIGKILL to some unrelated process.
    if (spawned != 0) pid_ = -1;
    // The parent has to close its write end. While that stayed open, a probe that died without
    // printing would never produce an end of file, and readLine would block forever.
    if (captureOutput) {
      ::close(pipeEnds[1]);
      output_ = pipeEnds[0];
    }
  }
  // A copy would kill and reap the same process, and close the same descriptor, a second time.
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe() {
    // wait() sets pid_ to -1, so a probe that was already reaped gets no signal; its number may
    // belong to another process by then.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (output_ >= 0) ::close(output_);
  }

  // The exit code, or -1 when it ended otherwise.
  int wait() {
    int status = 0;
    pid_t waited;
    do {
      // A signal can interrupt waitpid before the child has ended, so EINTR means try again.
      waited = ::waitpid(pid_, &status, 0);
    } while (waited < 0 && errno == EINTR);
    pid_ = -1;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Reads one byte at a time so as not to take anything past the newline, which is dropped. At end
  // of file or on an error it returns what it has so far. It needs a probe started with
  // captureOutput.
  std::string readLine() {
    std::string line;
    char c = 0;
    while (::read(output_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Leaves pid_ set, so the caller can still use wait() to see how the process ended.
  void kill() { ::kill(pid_, SIGKILL); }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  // Not created by the fixture, so claimSingleInstance has to make it, and a test can prepare it
  // differently first.
  std::filesystem::path folder() const { return temp.path() / "sorvane"; }

  testing_support::TempDir temp;
  // Each claim is a local of its test and is destroyed before the loop and the counter that its
  // callback uses.
  RunLoop loop;
  int shown = 0;
};

TEST_F(SingleInstanceTest, LaterStartsReachTheFirst) {
  SingleInstanceClaim claim = claimSingleInstance(folder(), loop, InstanceWish::showWindow, [this] { ++shown; });
  ASSERT_EQ(claim.role, InstanceRole::first);
  ASSERT_TRUE(claim.instance->listening());
  struct stat status {};
  ASSERT_EQ(::stat(folder().c_str(), &status), 0);
  // The mask drops the file type bits from st_mode, leaving the permissions: the owner's alone.
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  // A background start hands over and asks for nothing; the show that
  // follows it is the only one.
  EXPECT_EQ(Probe(folder(), "background").wait(), kSecondInstanceExitCode);
  EXPECT_EQ(Probe(folder(), "show").wait(), kSecondInstanceExitCode);
  // Probe::wait() blocks this thread, so both probes have already exited before the loop runs
  // here. A later start must therefore be able to hand over while the first instance is busy, and
  // its wish is acted on afterwards.
  EXPECT_TRUE(loop.runUntil([&] { return shown > 0; }, 30s));
  EXPECT_EQ(shown, 1);

  EXPECT_EQ(Probe(folder(), "show").wait(), kSecondInstanceExitCode);
  EXPECT_TRUE(loop.runUntil([&] { return shown == 2; }, 30s));

  // Once the first is gone, the next start is the first.
  claim.instance.reset();
  // A normal end removes the socket file, unlike the crash tested further down.
  EXPECT_FALSE(std::filesystem::exists(folder() / "instance.sock"));
  // 10 is the probe's exit code for the role of first instance.
  EXPECT_EQ(Probe(folder(), "show").wait(), 10);
}

// Connections that never send their wish byte; each would hold the window
// back for a second if later starts were heard one after another.
TEST_F(SingleInstanceTest, SilentConnectionsDoNotHoldUpALaterStart) {
  SingleInstanceClaim claim = claimSingleInstance(folder(), loop, InstanceWish::showWindow, [this] { ++shown; });
  ASSERT_EQ(claim.role, InstanceRole::first);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = (folder() / "instance.sock").native();
  // Strictly less, because the copy below also takes the terminating zero.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Keeps the connections open to the end of the test. A closed one would deliver an end of file
  // and no longer be silent.
  std::vector<UniqueFd> silent;
  for (int i = 0; i < 30; ++i) {
    // Non-blocking, so that a full queue fails the connect instead of
    // stalling the test.
    UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ASSERT_TRUE(connection);
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      silent.push_back(std::move(connection));
    }
  }
  // Sixteen connections at one second each would take 16 seconds one after another, twice the 8
  // seconds allowed below, so passing shows that they are not waited for in turn.
  ASSERT_GE(silent.size(), 16u);
  EXPECT_EQ(Probe(folder(), "show").wait(), kSecondInstanceExitCode);
  // Well under the seconds the silent ones would take one by one.
  EXPECT_TRUE(loop.runUntil([&] { return shown == 1; }, 8s));
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashDoesNotBlockTheNextStart) {
  {
    Probe crashing(folder(), "hold", true);
    // The probe prints this after it has claimed the instance. Killing it without waiting for the
    // line could hit it before the socket exists.
    ASSERT_EQ(crashing.readLine(), "first");
    ASSERT_TRUE(std::filesystem::exists(folder() / "instance.sock"));
    crashing.kill();
    // Ended by a signal, it has no exit code, which wait() reports as -1; SIGKILL also gives it no
    // chance to clean up.
    EXPECT_EQ(crashing.wait(), -1);
  }
  ASSERT_TRUE(std::filesystem::exists(folder() / "instance.sock"));

  SingleInstanceClaim claim = claimSingleInstance(folder(), loop, InstanceWish::showWindow, [this] { ++shown; });
  ASSERT_EQ(claim.role, InstanceRole::first);
  EXPECT_EQ(Probe(folder(), "show").wait(), kSecondInstanceExitCode);
  EXPECT_TRUE(loop.runUntil([&] { return shown == 1; }, 30s));
}

TEST_F(SingleInstanceTest, AStaleSocketFileWithoutLockIsReplaced) {
  std::filesystem::create_directory(folder());
  // create_directory follows the umask, which often lets others read the folder, and such a folder
  // is refused as not private. Without this line the claim could fail for that reason and never
  // get to the stale socket.
  std::filesystem::permissions(folder(), std::filesystem::perms::owner_all);
  {
    // Bound, never listened on, closed: only the file remains.
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (folder() / "instance.sock").native();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
  }
  // Unlike after the crash, there is no lock file from an earlier run, so the claim must cope with
  // a socket file on its own.
  SingleInstanceClaim claim = claimSingleInstance(folder(), loop, InstanceWish::showWindow, [this] { ++shown; });
  ASSERT_EQ(claim.role, InstanceRole::first);
  EXPECT_EQ(Probe(folder(), "show").wait(), kSecondInstanceExitCode);
  EXPECT_TRUE(loop.runUntil([&] { return shown == 1; }, 30s));
}

TEST_F(SingleInstanceTest, RefusesAFolderThatIsNotPrivate) {
  // Private in its own right, so that a refusal of the symlink can only be due to the link.
  std::filesystem::path privateFolder = temp.path() / "private";
  std::filesystem::create_directory(privateFolder);
  std::filesystem::permissions(privateFolder, std::filesystem::perms::owner_all);

  struct Case {
    const char* label;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"open to the group and others",
       [](const std::filesystem::path& p) {
         std::filesystem::create_directory(p);
         std::filesystem::permissions(p, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
       }},
      {"a symlink to a private folder",
       [&](const std::filesystem::path& p) { std::filesystem::create_directory_symlink(privateFolder, p); }},
      {"a regular file", [](const std::filesystem::path& p) { std::ofstream(p) << "x"; }},
  };
  int index = 0;
  for (const Case& c : cases) {
    std::filesystem::path place = temp.path() / ("case" + std::to_string(index++));
    c.make(place);
    SingleInstanceClaim claim = claimSingleInstance(place, loop, InstanceWish::showWindow, [] {});
    EXPECT_EQ(claim.role, InstanceRole::unprotected) << c.label;
    EXPECT_FALSE(claim.instance) << c.label;
    // Nothing may be created in a refused place. For the regular file, a path below it simply
    // counts as not existing.
    EXPECT_FALSE(std::filesystem::exists(place / "instance.lock")) << c.label;
  }
  // Shows that the claim did not write through the symlink into its target either.
  EXPECT_TRUE(std::filesystem::is_empty(privateFolder));
}

TEST(InstanceFolder, IsInTheRuntimeFolderOrAPerUserTemporaryOne) {
  // The temporary folder is shared by all users, so the name carries the effective user id: user
  // 1000 gets /tmp/sorvane-1000. A relative XDG_RUNTIME_DIR leads here just as a missing one does.
  std::string perUser = "/tmp/sorvane-" + std::to_string(::geteuid());
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
  EXPECT_EQ(instanceFolder(), std::filesystem::path("/run/user/1234/sorvane"));
  ::setenv("XDG_RUNTIME_DIR", "relative/run", 1);
  EXPECT_EQ(instanceFolder(), std::filesystem::path(perUser));
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(instanceFolder(), std::filesystem::path(perUser));
}

TEST(CommandLine, FindsTheBackgroundSwitchAnywhereAndKeepsArgumentPlaces) {
  struct Case {
    std::vector<const char*> arguments;
    bool background;
  };
  // The switch is found as a substring, so "x--background=1" counts, but case matters and text
  // split over two arguments is not joined.
  const Case cases[] = {
      {{}, false},
      {{"--background"}, true},
      {{"--updated", "x--background=1"}, true},
      {{"--Background"}, false},
      {{"--back", "ground"}, false},
  };
  for (const Case& c : cases) {
    // back() on an empty vector is undefined, so the first case needs its own label.
    EXPECT_EQ(hasBackgroundSwitch(c.arguments), c.background) << (c.arguments.empty() ? "" : c.arguments.back());
  }
  // An argument that is not valid UTF-8 becomes an empty string instead of being dropped, so the
  // third one keeps its index of 2.
  const char* mixed[] = {"--updated", "bad\xff", "caf\xc3\xa9"};
  EXPECT_EQ(appArguments(mixed), (std::vector<std::string>{"--updated", "", "caf\xc3\xa9"}));
}

}  // namespace
}  // namespace sorvane
