/*
 * Checks where the app keeps its folder on Linux by setting three environment variables and
 * comparing what appFolder() returns. APPDATA comes first, then XDG_CONFIG_HOME, then .config
 * under HOME, and the result is empty if none of them helps.
 */
#include <gtest/gtest.h>

#include "app/services/app_folder.h"
#include "app/tests/test_support.h"

namespace sorvane {
namespace {

using testing_support::ScopedEnvironment;

// The Linux edition has no APPDATA of its own; it uses the XDG folders.
TEST(AppFolderLinux, FallsBackToTheXdgConfigFolders) {
  struct Case {
    std::optional<std::string> appData, xdgConfigHome, home;
    std::optional<std::filesystem::path> expected;
  };
  // Empty text counts as unset, and a relative XDG path is passed over: "relative/xdg" with HOME
  // "/home/u" gives /home/u/.config/Sorvane.
  const Case cases[] = {
      {"/data/roaming", "/xdg", "/home/u", std::filesystem::path("/data/roaming/Sorvane")},
      {"", "/xdg", "/home/u", std::filesystem::path("/xdg/Sorvane")},
      {std::nullopt, "", "/home/u", std::filesystem::path("/home/u/.config/Sorvane")},
      {std::nullopt, "relative/xdg", "/home/u", std::filesystem::path("/home/u/.config/Sorvane")},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    // All three variables are set or unset in each round, so the machine's own values don't
    // matter.
    ScopedEnvironment environment;
    auto apply = [&](const char* name, const std::optional<std::string>& value) {
      if (value) {
        environment.set(name, *value);
      } else {
        environment.unset(name);
      }
    };
    apply("APPDATA", c.appData);
    apply("XDG_CONFIG_HOME", c.xdgConfigHome);
    apply("HOME", c.home);
    EXPECT_EQ(appFolder(), c.expected) << c.appData.value_or("(unset)") << " " << c.xdgConfigHome.value_or("(unset)");
  }
}

}  // namespace
}  // namespace sorvane
