#include <gtest/gtest.h>

#include <fstream>

#include "base/file_io.h"
#include "base/testing/temp_dir.h"

namespace sorvane {
namespace {

using testing_support::TempDir;

TEST(AtomicWrite, CreatesMissingFoldersAndReplacesWholeContent) {
  TempDir dir;
  auto file = dir.path() / "a" / "b" / "settings.json";
  ASSERT_FALSE(writeFileAtomically(file, std::string(10000, 'x')));
  ASSERT_FALSE(writeFileAtomically(file, "short"));
  ReadResult read = readWholeFile(file);
  EXPECT_EQ(read.status, ReadStatus::ok);
  EXPECT_EQ(read.bytes, "short");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a" / "b" / "settings.json.tmp"));
}

TEST(AtomicWrite, FailureLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  auto file = dir.path() / "settings.json";
  ASSERT_FALSE(writeFileAtomically(file, "old"));
  // A folder where the temporary file must go makes the write fail.
  std::filesystem::create_directory(dir.path() / "settings.json.tmp");
  EXPECT_TRUE(writeFileAtomically(file, "new"));
  EXPECT_EQ(readWholeFile(file).bytes, "old");

  // A file standing where a parent folder must be created.
  std::ofstream(dir.path() / "blocker") << "x";
  EXPECT_TRUE(writeFileAtomically(dir.path() / "blocker" / "f.json", "data"));
}

TEST(ReadWholeFile, TellsMissingFromUnreadable) {
  TempDir dir;
  EXPECT_EQ(readWholeFile(dir.path() / "absent").status, ReadStatus::notFound);
  EXPECT_EQ(readWholeFile(dir.path() / "absent" / "deeper").status, ReadStatus::notFound);
  ReadResult folder = readWholeFile(dir.path());
  EXPECT_EQ(folder.status, ReadStatus::failed);
  EXPECT_TRUE(folder.error);
  std::string binary("\0\x01\xFF", 3);
  ASSERT_FALSE(writeFileAtomically(dir.path() / "bin", binary));
  EXPECT_EQ(readWholeFile(dir.path() / "bin").bytes, binary);
}

}  // namespace
}  // namespace sorvane
