#pragma once

// RAII owners of the Win32 objects that base/ and the host use.
#include <windows.h>

#include <system_error>

#include "base/unique_handle.h"

namespace sorvane::win {

struct KernelHandleTraits {
  using Type = HANDLE;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type h) noexcept { ::CloseHandle(h); }
};
// CreateFileW reports failure with INVALID_HANDLE_VALUE instead of null.
struct FileHandleTraits {
  using Type = HANDLE;
  static Type invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(Type h) noexcept { ::CloseHandle(h); }
};
struct WindowTraits {
  using Type = HWND;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type h) noexcept { ::DestroyWindow(h); }
};
struct LocalMemoryTraits {
  using Type = HLOCAL;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type h) noexcept { ::LocalFree(h); }
};

using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;
using UniqueFileHandle = UniqueHandle<FileHandleTraits>;
using UniqueWindow = UniqueHandle<WindowTraits>;
using UniqueLocalMemory = UniqueHandle<LocalMemoryTraits>;

inline std::error_code lastErrorCode(DWORD error = ::GetLastError()) {
  return {static_cast<int>(error), std::system_category()};
}

}  // namespace sorvane::win

// Host windows, tray, registry, drawing and the Credential Manager.
#include <wincred.h>

namespace sorvane::win {

struct IconTraits {
  using Type = HICON;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type h) noexcept { ::DestroyIcon(h); }
};
struct MenuTraits {
  using Type = HMENU;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type h) noexcept { ::DestroyMenu(h); }
};
struct RegistryKeyTraits {
  using Type = HKEY;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type h) noexcept { ::RegCloseKey(h); }
};
// Pens, brushes, fonts and bitmaps, each under its own handle type.
template <class T>
struct GdiObjectTraits {
  using Type = T;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type h) noexcept { ::DeleteObject(h); }
};
// Only for DCs from CreateCompatibleDC; a window's DC is released, not deleted.
struct MemoryDcTraits {
  using Type = HDC;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type h) noexcept { ::DeleteDC(h); }
};
struct CredentialTraits {
  using Type = PCREDENTIALW;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type h) noexcept { ::CredFree(h); }
};

using UniqueIcon = UniqueHandle<IconTraits>;
using UniqueMenu = UniqueHandle<MenuTraits>;
using UniqueRegistryKey = UniqueHandle<RegistryKeyTraits>;
using UniqueFont = UniqueHandle<GdiObjectTraits<HFONT>>;
using UniqueBitmap = UniqueHandle<GdiObjectTraits<HBITMAP>>;
using UniqueMemoryDc = UniqueHandle<MemoryDcTraits>;
using UniqueCredential = UniqueHandle<CredentialTraits>;

}  // namespace sorvane::win

// Clipboard blocks and foreground hooks of the desktop integration.
namespace sorvane::win {

// A movable block from GlobalAlloc; SetClipboardData takes it over, so it is
// released (not freed) once the clipboard accepted it.
struct GlobalMemoryTraits {
  using Type = HGLOBAL;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type h) noexcept { ::GlobalFree(h); }
};
struct WinEventHookTraits {
  using Type = HWINEVENTHOOK;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type h) noexcept { ::UnhookWinEvent(h); }
};

using UniqueGlobalMemory = UniqueHandle<GlobalMemoryTraits>;
using UniqueWinEventHook = UniqueHandle<WinEventHookTraits>;

}  // namespace sorvane::win
