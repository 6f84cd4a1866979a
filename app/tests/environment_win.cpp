#include <windows.h>

#include "app/tests/test_support.h"
#include "base/utf.h"

namespace sorvane::testing_support {

// The process environment block, which the app reads with
// GetEnvironmentVariableW; the C runtime's copy is not involved.
std::optional<std::string> environmentVariable(const std::string& name) {
  std::wstring wideName = widen(name);
  DWORD size = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return ::GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
  std::wstring value(size, L'\0');
  DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  value.resize(length);
  return narrow(value);
}

void setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value) {
  std::wstring wideName = widen(name);
  if (value) {
    ::SetEnvironmentVariableW(wideName.c_str(), widen(*value).c_str());
  } else {
    ::SetEnvironmentVariableW(wideName.c_str(), nullptr);
  }
}

}  // namespace sorvane::testing_support
