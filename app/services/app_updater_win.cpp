#include <windows.h>

#include <string>

#include "app/services/app_updater.h"

namespace sorvane::platform {

// Read as UTF-16 so that a user name outside the ANSI code page survives.
std::optional<std::filesystem::path> localDataFolder() {
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return std::nullopt;
    if (length < value.size()) {
      value.resize(length);
      return std::filesystem::path(value);
    }
    value.resize(length);
  }
}

}  // namespace sorvane::platform
