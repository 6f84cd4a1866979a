/*
 * Reads the arguments in one pass and ignores what matches neither switch, so no input makes it
 * fail.
 */
#include "linux/main/program_options.h"

#include <string_view>

namespace sorvane {

ProgramOptions parseProgramOptions(const std::vector<std::string>& arguments) {
  constexpr std::string_view kBackground = "--background";
  constexpr std::string_view kScreenshot = "--screenshot=";
  ProgramOptions options;
  for (const std::string& argument : arguments) {
    if (argument.find(kBackground) != std::string::npos) options.background = true;
    // The size check leaves a bare "--screenshot=" unset; a later path replaces an earlier one.
    if (argument.starts_with(kScreenshot) && argument.size() > kScreenshot.size()) {
      options.screenshotPath = argument.substr(kScreenshot.size());
    }
  }
  return options;
}

}  // namespace sorvane
