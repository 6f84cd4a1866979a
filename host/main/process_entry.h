#pragma once

// The pieces of the process entry that read the command line and reach a
// running instance.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

inline constexpr wchar_t kPopupHostSwitch[] = L"--popup-host=";
inline constexpr wchar_t kBackgroundSwitch[] = L"--background";
inline constexpr wchar_t kMainInstanceMutex[] = L"Local\\Sorvane.MainInstance";

// The switches are searched for in the raw command line, case-sensitively,
// so they count wherever they appear, inside quoted arguments too.
//
// The number after "--popup-host=" (reading stops at the first non-digit;
// too many digits read as the largest number); 0 when the switch is missing
// or no digit follows. Not zero selects the popup host role.
std::uint64_t popupHostWindowSwitch(std::wstring_view commandLine);
bool hasBackgroundSwitch(std::wstring_view commandLine);

// The app module's arguments: `commandLine` split by the Windows rules,
// without the program, each converted to UTF-8. An argument that is not valid
// UTF-16 becomes an empty string (only its first 32,767 units are converted);
// a command line that cannot be split gives no arguments.
std::vector<std::string> appArguments(const wchar_t* commandLine);

// The message a second start posts to wake the running instance. Registered
// with the system once per process, on first use from any thread.
UINT showMainWindowMessage();

// Gives a debugged run a console for standard output and standard error.
void attachDiagnosticsConsole();

}  // namespace sorvane
