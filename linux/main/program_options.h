#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvane {

// What the program itself reads from its arguments; all of them still go
// to the app module as they are.
struct ProgramOptions {
  // "--background" anywhere in an argument, as the Windows host finds it in
  // its raw command line: start with the window hidden.
  bool background = false;
  // "--screenshot=PATH": save a picture of the window shortly after its
  // first frame and keep running.
  std::optional<std::string> screenshotPath;
};

ProgramOptions parseProgramOptions(const std::vector<std::string>& arguments);

}  // namespace sorvane
