/*
 * Gives two readings of the raw argument pointers, a switch test on the bytes as they are and a
 * checked copy for the app module.
 */
#include "linux/session/command_line.h"

#include <string_view>

#include "base/utf.h"

namespace sorvane {

bool hasBackgroundSwitch(std::span<const char* const> arguments) {
  for (const char* argument : arguments) {
    if (argument && std::string_view(argument).find(kBackgroundSwitch) != std::string_view::npos) return true;
  }
  return false;
}

std::vector<std::string> appArguments(std::span<const char* const> arguments) {
  std::vector<std::string> converted;
  converted.reserve(arguments.size());
  for (const char* argument : arguments) {
    // Null ends up as an empty string, so result indexes still match `arguments`.
    std::string_view text = argument ? std::string_view(argument) : std::string_view();
    converted.emplace_back(isValidUtf8(text) ? text : std::string_view());
  }
  return converted;
}

}  // namespace sorvane
