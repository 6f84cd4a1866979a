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
