#pragma once

// The user's clipboard as the capture and replace tests set and read it.

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/desktop/clipboard.h"

namespace sorvane::desktop_testing {

using ClipboardBytes = std::map<UINT, std::vector<std::uint8_t>>;

inline std::vector<std::uint8_t> textBytes(const std::wstring& text) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.c_str());
  return {data, data + (text.size() + 1) * sizeof(wchar_t)};
}

// Replaces the clipboard with these formats.
inline bool putOnClipboard(HWND owner, const ClipboardBytes& formats) {
  if (!openClipboardPatiently(owner)) return false;
  ClipboardCloser closer;
  ::EmptyClipboard();
  for (const auto& [format, bytes] : formats) {
    if (!setClipboardBytes(format, bytes.data(), bytes.size())) return false;
  }
  return true;
}

// The bytes of `formats` as the clipboard holds them now; a missing format
// is left out.
inline ClipboardBytes readClipboard(HWND owner, const std::vector<UINT>& formats) {
  ClipboardBytes out;
  if (!openClipboardPatiently(owner)) return out;
  ClipboardCloser closer;
  for (UINT format : formats) {
    HANDLE data = ::GetClipboardData(format);
    if (!data) continue;
    std::size_t size = ::GlobalSize(data);
    const auto* bytes = static_cast<const std::uint8_t*>(::GlobalLock(data));
    if (!bytes) continue;
    out[format].assign(bytes, bytes + size);
    ::GlobalUnlock(data);
  }
  return out;
}

inline std::wstring clipboardTextNow(HWND owner) {
  if (!openClipboardPatiently(owner)) return L"<closed>";
  ClipboardCloser closer;
  return clipboardText().value_or(L"<none>");
}

inline bool clipboardHas(HWND owner, UINT format) {
  if (!openClipboardPatiently(owner)) return false;
  ClipboardCloser closer;
  return ::IsClipboardFormatAvailable(format) != FALSE;
}

}  // namespace sorvane::desktop_testing
