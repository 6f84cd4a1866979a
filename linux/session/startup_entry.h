#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane {

// The XDG autostart entry that starts the program in the background when the
// user's desktop session starts: the Linux counterpart of the Windows
// edition's Run-key value (the name stays the channel's "startWithWindows").
inline constexpr char kAutostartFileName[] = "sorvane.desktop";

// $XDG_CONFIG_HOME/autostart, else ~/.config/autostart (a relative
// XDG_CONFIG_HOME is ignored, as the XDG base directory rules say); empty
// when no home folder is known either.
std::filesystem::path autostartFolder();

// One argument of an Exec line, quoted by the Desktop Entry rules: inside
// double quotes with ", `, $ and \ escaped, then the string-value escapes
// (\\, \n, \t, \r) and %% for a literal percent sign.
std::string quoteExecArgument(std::string_view argument);

// The whole desktop entry for `executable`; nothing when the path is empty,
// relative, not UTF-8 or holds a control character other than newline, tab
// or carriage return.
std::optional<std::string> autostartEntry(const std::filesystem::path& executable);

// Writes (atomically) or removes the entry for the running program. True
// when the entry is as asked: removing one that does not exist succeeds.
// Blocking file work: call it off the loop.
bool setStartWithWindows(bool enable);

// The same for a given program and autostart folder.
bool setStartWithWindowsFor(bool enable, const std::filesystem::path& executable, const std::filesystem::path& folder);

// The full path of the running program; empty when it cannot be found.
std::filesystem::path runningExecutablePath();

}  // namespace sorvane
