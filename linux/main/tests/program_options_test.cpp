/*
 * Runs one check over a table of argument lists and compares both parsed fields with the expected
 * ones.
 */
#include "linux/main/program_options.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

// One argument list and what it must give; nullopt means that no picture is asked for.
struct OptionsCase {
  std::vector<std::string> arguments;
  bool background;
  std::optional<std::string> screenshot;
};

class ProgramOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(ProgramOptionsTest, ReadsOnlyItsOwnSwitches) {
  const OptionsCase& c = GetParam();
  ProgramOptions options = parseProgramOptions(c.arguments);
  EXPECT_EQ(options.background, c.background);
  EXPECT_EQ(options.screenshotPath, c.screenshot);
}

// The two switches match differently: text before "--background" does no harm, while
// "--screenshot=" counts only at the start of an argument. A path keeps its spaces, since the list
// is already split into arguments.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ProgramOptionsTest,
    ::testing::Values(OptionsCase{{}, false, std::nullopt}, OptionsCase{{"--updated"}, false, std::nullopt},
                      OptionsCase{{"--background"}, true, std::nullopt},
                      // Found inside other text, as the Windows host's substring search does.
                      OptionsCase{{"x--backgroundy"}, true, std::nullopt},
                      OptionsCase{{"--Background"}, false, std::nullopt},
                      OptionsCase{{"--screenshot=/tmp/a b.png", "--updated"}, false, "/tmp/a b.png"},
                      OptionsCase{{"--screenshot="}, false, std::nullopt},
                      OptionsCase{{"--screenshot=/tmp/1.png", "--screenshot=/tmp/2.png"}, false, "/tmp/2.png"},
                      OptionsCase{{"x--screenshot=/tmp/1.png"}, false, std::nullopt}));

}  // namespace
}  // namespace sorvane
