#include <windows.h>

#include <string>

#include "app/services/command_line_quoting.h"
#include "app/services/installer_launch.h"
#include "base/utf.h"
#include "base/win32_handles.h"

namespace sorvane::platform {

bool startDetached(const std::filesystem::path& program, std::span<const std::string_view> arguments,
                   const std::filesystem::path& workingFolder) noexcept {
  try {
    const std::wstring application = program.wstring();
    std::string commandLine = quoteCommandLineArgument(narrow(application));
    for (std::string_view argument : arguments) {
      commandLine += ' ';
      commandLine += quoteCommandLineArgument(argument);
    }
    // CreateProcessW may write into the command line buffer.
    std::wstring mutableCommandLine = widen(commandLine);
    const std::wstring folder = workingFolder.wstring();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // The application name is given, so the system never searches for the
    // program. DETACHED_PROCESS: no console of ours is shared with it.
    if (!::CreateProcessW(application.c_str(), mutableCommandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                          nullptr, folder.c_str(), &startup, &started)) {
      return false;
    }
    win::UniqueKernelHandle process(started.hProcess);
    win::UniqueKernelHandle thread(started.hThread);
    return true;
  } catch (...) {
    return false;
  }
}

std::filesystem::path temporaryFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return std::filesystem::temp_directory_path();
  return std::filesystem::path(std::wstring(buffer, length));
}

}  // namespace sorvane::platform
