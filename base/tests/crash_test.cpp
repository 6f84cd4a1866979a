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

TEST(AtomicWriteCrash, KilledWriterAlwaysLeavesAWholeOldOrNewFile) {
  testing_support::TempDir dir;
  std::string file = (dir.path() / "settings.json").string();
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delayUs(0, 20000);
  int versionsSeen = 0;
  for (int round = 0; round < 25; ++round) {
    pid_t pid;
    char* argv[] = {const_cast<char*>(ATOMIC_WRITER), file.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, ATOMIC_WRITER, nullptr, nullptr, argv, environ), 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ReadResult read = readWholeFile(file);
    if (read.status == ReadStatus::notFound) {
      EXPECT_EQ(round, 0) << "a file that existed before disappeared";
      continue;
    }
    ASSERT_EQ(read.status, ReadStatus::ok);
    EXPECT_TRUE(isCompleteVersion(read.bytes)) << "round " << round << ": partial file of " << read.bytes.size() << " bytes";
    ++versionsSeen;
  }
  EXPECT_GT(versionsSeen, 0);
}

}  // namespace
}  // namespace sorvane
