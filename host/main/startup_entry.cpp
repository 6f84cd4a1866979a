/*
 * Keeps the per-user Run key in step with the start-at-sign-in setting. setStartWithWindows looks
 * up the running executable's path and hands it to setStartWithWindowsFor, which deletes the older
 * values first and then deletes or writes the current one.
 */
#include "host/main/startup_entry.h"

#include <windows.h>

#include <string>

#include "base/win32_handles.h"

namespace sorvane {

bool setStartWithWindowsFor(bool enable, std::wstring_view executablePath) {
  for (const wchar_t* older : kOlderStartupValues) ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, older);

  if (!enable) {
    LSTATUS status = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kStartupValue);
    // A value that was already absent counts as removed.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
  }

  if (executablePath.empty() || executablePath.size() >= kMaxExecutablePathUnits) return false;
  // The quotes keep a path with spaces in one piece: C:\My Apps\a.exe becomes "C:\My Apps\a.exe"
  // --background.
  std::wstring command = L"\"";
  command += executablePath;
  command += L"\" --background";

  win::UniqueRegistryKey key;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The size is in bytes and includes the terminator: 10 characters give 22.
  auto bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
  return ::RegSetValueExW(key.get(), kStartupValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()), bytes) ==
         ERROR_SUCCESS;
}

bool setStartWithWindows(bool enable) {
  std::wstring path;
  if (enable) {
    path.resize(kMaxExecutablePathUnits);
    DWORD units = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(kMaxExecutablePathUnits));
    // Filling the whole buffer means the path was cut.
    path.resize(units == 0 || units == kMaxExecutablePathUnits ? 0 : units);
  }
  return setStartWithWindowsFor(enable, path);
}

}  // namespace sorvane
