#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "base/file_io.h"
#include "base/testing/temp_dir.h"

extern char** environ;

namespace sorvane {
namespace {

// A complete version written by atomic_writer: its number line, then 256 KiB
// of one letter chosen by that number.
bool isCompleteVersion(const std::string& content) {
  auto newline = content.find('\n');
  if (newline == std::string::npos || newline == 0) return false;
  unsigned n = static_cast<unsigned>(std::stoul(content.substr(0, newline)));
  std::string body = content.substr(newline + 1);
  return body == std::string(256 * 1024, static_cast<char>('a' + n % 26));
}

// Each round waits until the writer has put its first version in place, so
// that the kill always lands while later versions are being written.
TEST(AtomicWriteCrash, KilledWriterAlwaysLeavesAWholeOldOrNewFile) {
  testing_support::TempDir dir;
  std::string file = (dir.path() / "settings.json").string();
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delayUs(0, 20000);
  for (int round = 0; round < 25; ++round) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid;
    char* argv[] = {const_cast<char*>(ATOMIC_WRITER), file.data(), nullptr};
    int spawned = posix_spawn(&pid, ATOMIC_WRITER, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    ASSERT_EQ(spawned, 0);
    char first[6] = {};
    ssize_t got = read(out[0], first, 5);
    close(out[0]);
    ASSERT_EQ(std::string(first, got > 0 ? got : 0), "first");
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ReadResult read = readWholeFile(file);
    ASSERT_EQ(read.status, ReadStatus::ok) << "round " << round << ": the file disappeared";
    EXPECT_TRUE(isCompleteVersion(read.bytes)) << "round " << round << ": partial file of " << read.bytes.size() << " bytes";
  }
}

}  // namespace
}  // namespace sorvane
