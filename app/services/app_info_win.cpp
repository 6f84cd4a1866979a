#include <windows.h>

#include <string>

#include "app/services/app_info.h"
#include "base/utf.h"

namespace sorvane {

std::string_view platformName() { return "Windows"; }

namespace platform {

namespace {

// GetVersionEx reports the version the program's manifest claims to
// support; the kernel's own call reports the real one.
bool realVersion(RTL_OSVERSIONINFOW& info) {
  using RtlGetVersionFn = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return false;
  auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
  if (!rtlGetVersion) return false;
  info = {};
  info.dwOSVersionInfoSize = sizeof info;
  return rtlGetVersion(&info) == 0;
}

std::wstring productName() {
  wchar_t buffer[256] = {};
  DWORD size = sizeof buffer;
  LSTATUS status = ::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName",
                                  RRF_RT_REG_SZ, nullptr, buffer, &size);
  return status == ERROR_SUCCESS ? std::wstring(buffer) : std::wstring();
}

}  // namespace

std::string_view fallbackDeviceName() { return "Windows PC"; }

std::string hostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 64] = {};
  DWORD size = static_cast<DWORD>(std::size(name));
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size)) {
    size = static_cast<DWORD>(std::size(name));
    if (!::GetComputerNameW(name, &size)) return {};
  }
  return narrow(std::wstring_view(name, size));
}

// Shaped like `"Windows 10 Pro" 10.0 (Build 19045)`; the quotes around the
// product name are removed by the portable rules.
std::string osVersionText() {
  std::string text;
  std::wstring product = productName();
  if (!product.empty()) text = "\"" + narrow(product) + "\" ";
  RTL_OSVERSIONINFOW info{};
  if (realVersion(info)) {
    text += std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + " (Build " +
            std::to_string(info.dwBuildNumber) + ")";
  }
  return text.empty() ? "Windows" : text;
}

}  // namespace platform
}  // namespace sorvane
