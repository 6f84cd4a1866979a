/*
 * Checks, in real temporary folders, that a file is replaced as a whole or left as it was, that
 * reads tell missing, failed and oversized files apart, and that unreadable files are set aside
 * under new names. Each test makes its own TempDir, so the tests share no state. Typically a test
 * writes, reads back with readWholeFile, and lists the neighbours with othersIn to catch stray
 * temporary files. The result of writeFileAtomically tests true on failure, while that of
 * moveAsideUnreadable tests true on success.
 */
#include "base/file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/temp_dir.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

TEST(AtomicWrite, CreatesMissingFoldersAndReplacesWholeContent) {
  TempDir dir;
  auto file = dir.path() / "a" / "b" / "settings.json";
  // The long text goes first so that overwriting without truncation would show: 5 new bytes
  // followed by 9995 old ones.
  ASSERT_FALSE(writeFileAtomically(file, std::string(10000, 'x')));
  ASSERT_FALSE(writeFileAtomically(file, "short"));
  ReadResult read = readWholeFile(file);
  EXPECT_EQ(read.status, ReadStatus::ok);
  EXPECT_EQ(read.bytes, "short");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a" / "b" / "settings.json.tmp"));
}

// The names in `folder` other than `except`.
std::vector<std::string> othersIn(const fs::path& folder, std::string_view except) {
  std::vector<std::string> names;
  // Lists one level only: a subfolder counts as one name and its contents do not appear.
  for (const auto& item : fs::directory_iterator(folder)) {
    std::string name = item.path().filename().string();
    if (name != except) names.push_back(name);
  }
  // The iterator gives names in no particular order, so they are sorted for comparison with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicWrite, FailureLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  auto file = dir.path() / "settings.json";
  ASSERT_FALSE(writeFileAtomically(file, "old"));
  // A folder holding something where the file belongs makes the rename fail.
  auto folderFile = dir.path() / "folder.json";
  fs::create_directories(folderFile / "inside");
  EXPECT_TRUE(writeFileAtomically(folderFile, "new"));
  // The failed write must have removed its temporary file, or that name would be listed beside
  // folder.json.
  EXPECT_EQ(othersIn(dir.path(), "settings.json"), (std::vector<std::string>{"folder.json"}));
  EXPECT_EQ(readWholeFile(file).bytes, "old");

  // A file standing where a parent folder must be created.
  std::ofstream(dir.path() / "blocker") << "x";
  EXPECT_TRUE(writeFileAtomically(dir.path() / "blocker" / "f.json", "data"));
}

// What an earlier run or another writer may have left beside the file.
TEST(AtomicWrite, WritesWhateverTemporaryFilesWereLeftBehind) {
  using namespace std::chrono_literals;
  // One leftover to plant before the writes. `leave` receives the path of the target and derives
  // the leftover's name from it.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> leave;
    bool stale;  // old enough to be cleaned up
  };
  auto file = [](const fs::path& p, const char* text) { std::ofstream(p) << text; };
  const Case cases[] = {
      {"a fresh fixed-name leftover", [&](const fs::path& p) { file(p.string() + ".tmp", "half"); }, false},
      {"a read-only leftover",
       [&](const fs::path& p) {
         file(p.string() + ".tmp", "half");
         fs::permissions(p.string() + ".tmp", fs::perms::owner_read);
       },
       true},
      {"a folder of that name", [&](const fs::path& p) { fs::create_directory(p.string() + ".tmp"); }, true},
      {"a folder with something in it", [&](const fs::path& p) { fs::create_directories(p.string() + ".tmp/inside"); },
       false},
      {"an old unique leftover", [&](const fs::path& p) { file(p.string() + ".tmp-0123456789abcdef", "x"); }, true},
      // Where links can be made; a dangling one has no age of its own.
      {"a link to elsewhere",
       [&](const fs::path& p) {
         // Taking the error code keeps a system that refuses links from throwing; nothing is
         // planted then, and the case runs as a plain write.
         std::error_code unsupported;
         // `elsewhere` does not exist, so a write that went through the link would create it. The
         // last check of the loop looks for that.
         fs::create_symlink(p.parent_path() / "elsewhere", p.string() + ".tmp", unsupported);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto target = dir.path() / "settings.json";
    c.leave(target);
    // Taken before the writes, because a fresh leftover must still be there afterwards under the
    // same name.
    std::vector<std::string> left = othersIn(dir.path(), "settings.json");
    // Where a leftover's time cannot be set back (a folder under Wine), it
    // counts as fresh.
    bool stale = c.stale;
    if (stale) {
      for (const std::string& name : left) {
        std::error_code unsupported;
        fs::last_write_time(dir.path() / name, fs::file_time_type::clock::now() - kStaleTemporaryAge - 1min,
                            unsupported);
        // One name whose time cannot be set back is enough to expect the leftovers to stay.
        stale = stale && !unsupported;
      }
    }
    // Two writes, because a leftover that is kept stands in the way of the second one as well.
    EXPECT_FALSE(writeFileAtomically(target, "new"));
    EXPECT_FALSE(writeFileAtomically(target, "newer"));
    EXPECT_EQ(readWholeFile(target).bytes, "newer");
    // Fresh leftovers may belong to a write in progress; stale ones go.
    EXPECT_EQ(othersIn(dir.path(), "settings.json"), stale ? std::vector<std::string>{} : left);
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
  }
}

TEST(AtomicWrite, WritersOfOneFileNeverCollide) {
  TempDir dir;
  auto target = dir.path() / "settings.json";
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    // `w` is copied because the loop changes it while threads run. The rest is shared by
    // reference, which holds because the threads are joined before the test returns.
    writers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) {
        if (writeFileAtomically(target, "writer " + std::to_string(w) + " save " + std::to_string(i))) ++failures;
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(failures.load(), 0);
  // Which of the 200 saves comes last is open, so only the start common to them all is compared.
  EXPECT_TRUE(readWholeFile(target).bytes.starts_with("writer "));
  EXPECT_EQ(othersIn(dir.path(), "settings.json"), std::vector<std::string>{});
}

TEST(ReadWholeFile, RefusesAFileLongerThanTheLimit) {
  TempDir dir;
  ASSERT_FALSE(writeFileAtomically(dir.path() / "f", std::string(1000, 'x')));
  // The limit is inclusive: 1000 bytes pass a limit of 1000 and fail one of 999, with no partial
  // content handed out.
  EXPECT_EQ(readWholeFile(dir.path() / "f", 1000).bytes.size(), 1000u);
  ReadResult refused = readWholeFile(dir.path() / "f", 999);
  EXPECT_EQ(refused.status, ReadStatus::tooLarge);
  EXPECT_TRUE(refused.bytes.empty());
}

TEST(MoveAsideUnreadable, KeepsEveryEarlierCopy) {
  TempDir dir;
  auto file = dir.path() / "settings.json";
  const auto at = std::chrono::sys_days(std::chrono::year(2025) / 3 / 4) + std::chrono::hours(9);
  EXPECT_TRUE(moveAsideUnreadable(file, at));  // nothing to move
  // Both rounds use the same instant, so the names clash and the second copy must take the suffix
  // -2 instead of replacing the first.
  for (const char* text : {"first", "second"}) {
    // The stream is a temporary, so the file is written and closed before it is moved.
    std::ofstream(file) << text;
    EXPECT_TRUE(moveAsideUnreadable(file, at));
  }
  EXPECT_EQ(othersIn(dir.path(), ""), (std::vector<std::string>{"settings.json.unreadable-20250304T090000Z",
                                                                "settings.json.unreadable-20250304T090000Z-2"}));
  EXPECT_EQ(readWholeFile(dir.path() / "settings.json.unreadable-20250304T090000Z-2").bytes, "second");
}

TEST(ReadWholeFile, TellsMissingFromUnreadable) {
  TempDir dir;
  EXPECT_EQ(readWholeFile(dir.path() / "absent").status, ReadStatus::notFound);
  // A missing parent folder counts as a missing file too, not as a failure.
  EXPECT_EQ(readWholeFile(dir.path() / "absent" / "deeper").status, ReadStatus::notFound);
  ReadResult folder = readWholeFile(dir.path());
  EXPECT_EQ(folder.status, ReadStatus::failed);
  EXPECT_TRUE(folder.error);
  // The explicit length is needed because the text starts with a NUL, where a plain literal would
  // end.
  std::string binary("\0\x01\xFF", 3);
  ASSERT_FALSE(writeFileAtomically(dir.path() / "bin", binary));
  EXPECT_EQ(readWholeFile(dir.path() / "bin").bytes, binary);
}

}  // namespace
}  // namespace sorvane
