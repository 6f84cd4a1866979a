#pragma once

#include <string_view>

namespace sorvane {

// The per-user Run key and the value that starts the program at sign-in.
inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kStartupValue[] = L"Sorvane";
// The values of earlier editions, always removed.
inline constexpr const wchar_t* kOlderStartupValues[] = {L"Nerimo", L"Tolvik"};
// Paths of this many UTF-16 units or more are refused.
inline constexpr std::size_t kMaxExecutablePathUnits = 520;

// Writes (enable) or removes the entry that starts the running executable in
// the background at sign-in, and removes the older editions' entries either
// way. True when the entry is as asked.
bool setStartWithWindows(bool enable);

// The same for a given executable path: enabling fails, writing nothing,
// when the path is empty or needs kMaxExecutablePathUnits units or more.
bool setStartWithWindowsFor(bool enable, std::wstring_view executablePath);

}  // namespace sorvane
