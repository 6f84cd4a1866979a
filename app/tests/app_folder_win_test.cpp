/*
 * Checks on Windows that the folder is built from APPDATA, compared as wide text so the separator
 * and the non-ASCII letter must match exactly, and that an empty APPDATA gives none.
 */
#include <gtest/gtest.h>

#include "app/services/app_folder.h"
#include "app/tests/test_support.h"

namespace sorvane {
namespace {

TEST(AppFolderWindows, JoinsAppDataAndSorvaneWithABackslash) {
  testing_support::ScopedEnvironment environment;
  environment.set("APPDATA", "C:\\Users\\J\u00f6rg\\AppData\\Roaming");
  ASSERT_TRUE(appFolder());
  EXPECT_EQ(appFolder()->wstring(), L"C:\\Users\\J\u00f6rg\\AppData\\Roaming\\Sorvane");
  environment.set("APPDATA", "");
  EXPECT_EQ(appFolder(), std::nullopt);
}

}  // namespace
}  // namespace sorvane
