#pragma once

// Which program a window or process belongs to. Programs are told apart by
// the file name of their executable, ignoring case. Safe on any thread.

#include <windows.h>

#include <string>
#include <string_view>

#include "base/encodable_value.h"

namespace sorvane {

struct AppIdentity {
  // File name of the program's image, in the case found in its path.
  std::wstring executable;
  // The version resource's FileDescription, or the file name without its
  // extension.
  std::wstring name;
};

// Lower-cases every UTF-16 unit on its own, as Windows does (towlower).
std::wstring lowerCased(std::wstring_view text);
// The same program: executables equal after lower-casing.
bool isSameProgram(const AppIdentity& a, const AppIdentity& b);
// The part after the last "\" or "/"; the whole path when it has neither.
std::wstring_view fileNameOf(std::wstring_view path);

// The process that shows `window`; for a UWP application framed by
// ApplicationFrameHost.exe, the application's own process.
DWORD processOfWindow(HWND window);
// Full image path in Win32 form; empty when it cannot be read.
std::wstring processImagePath(DWORD processId);
// FileDescription from the file's version resource without trailing white
// space; empty when there is none.
std::wstring fileDescription(const std::wstring& path);
AppIdentity appIdentity(const std::wstring& path);

// The process id of the current popup host process, 0 while there is none.
DWORD popupHostProcessId();
// Records a new popup host process (0: none) and returns the previous one.
DWORD publishPopupHostProcessId(DWORD processId);

// This main process or the current popup host process; false for 0.
bool isOwnProcess(DWORD processId);
// The process runs elevated while this one does not.
bool isMoreElevated(DWORD processId);
// The Desktop Window Manager hides the window (another virtual desktop, a
// suspended UWP window).
bool isCloaked(HWND window);
// Effective DPI of the monitor nearest `rectangle`, divided by 96; 1 when it
// cannot be read.
double monitorScale(const RECT& rectangle);

// The running applications the user may choose from: one map with "name" and
// "executable" (UTF-8) per program, ordered by the lower-cased executable.
EncodableList listRunningApps();

}  // namespace sorvane
