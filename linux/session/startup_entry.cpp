/*
 * Switches starting with the desktop session on or off by writing or removing one desktop entry
 * file. setStartWithWindows looks up the running program and the autostart folder, and
 * setStartWithWindowsFor builds the whole text before it touches the disk. A lookup that fails
 * yields an empty path, which ends in a false result.
 */
#include "linux/session/startup_entry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/file_io.h"
#include "base/utf.h"

namespace sorvane {

namespace {

std::filesystem::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // The strings of `entry` live in this buffer, so pw_dir is copied into the returned path before
  // the buffer goes. A user without an entry gives 0 with `found` still null.
  std::vector<char> buffer(16'384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return {};
}

// Takes an unsigned char because a signed one would make UTF-8 bytes from 0x80 up negative, and so
// less than 0x20.
bool isForbiddenControl(unsigned char c) { return (c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7f; }

}  // namespace

std::filesystem::path autostartFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
    return std::filesystem::path(config) / "autostart";
  }
  std::filesystem::path home = homeFolder();
  if (home.empty()) return {};
  return home / ".config" / "autostart";
}

std::string quoteExecArgument(std::string_view argument) {
  // For a$b this pass gives "a\$b" and the next one "a\\$b", both with their quotes.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';

  // The string-value escapes are undone before the quoting, so they are
  // applied after it: a literal backslash ends up as four.
  std::string escaped;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '%':
        escaped += "%%";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::optional<std::string> autostartEntry(const std::filesystem::path& executable) {
  const std::string& path = executable.native();
  if (path.empty() || !executable.is_absolute() || !isValidUtf8(path)) return std::nullopt;
  for (char c : path) {
    if (isForbiddenControl(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Sorvane\n"
         "Exec=" +
         quoteExecArgument(path) +
         " --background\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool setStartWithWindowsFor(bool enable, const std::filesystem::path& executable, const std::filesystem::path& folder) {
  if (folder.empty()) return false;
  std::filesystem::path file = folder / kAutostartFileName;
  if (!enable) {
    // A missing file leaves `error` clear, so it counts as removed.
    std::error_code error;
    std::filesystem::remove(file, error);
    return !error;
  }
  std::optional<std::string> entry = autostartEntry(executable);
  if (!entry) return false;
  // The result is negated because it tests true on failure.
  return !writeFileAtomically(file, *entry);
}

std::filesystem::path runningExecutablePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return path;
}

bool setStartWithWindows(bool enable) {
  // Switching off needs no program path, so a failed lookup cannot keep the entry in place.
  return setStartWithWindowsFor(enable, enable ? runningExecutablePath() : std::filesystem::path(), autostartFolder());
}

}  // namespace sorvane
