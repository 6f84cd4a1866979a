#pragma once

#include <span>
#include <string>
#include <vector>

namespace sorvane {

inline constexpr char kBackgroundSwitch[] = "--background";

// `arguments` are the program's arguments without the program itself
// (argv + 1). As in the Windows edition, the switch is found by a
// case-sensitive substring search, so it counts inside any argument.
bool hasBackgroundSwitch(std::span<const char* const> arguments);

// The app module's arguments in their order; one that is not valid UTF-8
// becomes an empty string, keeping the others in their places.
std::vector<std::string> appArguments(std::span<const char* const> arguments);

}  // namespace sorvane
