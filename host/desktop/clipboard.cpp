/*
 * Moves clipboard content in and out as raw bytes of global memory blocks, and prepares text for
 * it. saveClipboard and restoreClipboard open and close the clipboard themselves, while the format
 * setters and clipboardText work on one the caller already holds open. Writing goes through
 * setClipboardBytes, which keeps ownership of the block until Windows has accepted it.
 */
#include "host/desktop/clipboard.h"

#include <cstring>

#include "base/win32_handles.h"

namespace sorvane {

namespace {

// Unlocks a block locked with GlobalLock when it leaves scope.
class GlobalLockGuard {
 public:
  explicit GlobalLockGuard(HGLOBAL block) : block_(block), data_(::GlobalLock(block)) {}
  GlobalLockGuard(const GlobalLockGuard&) = delete;
  GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;
  ~GlobalLockGuard() {
    // A failed lock added nothing to the block's lock count, so only a successful one is undone.
    if (data_) ::GlobalUnlock(block_);
  }
  void* data() const { return data_; }

 private:
  HGLOBAL block_;
  void* data_;
};

// Windows reads a DWORD of 0 in the history and cloud formats as a refusal; the monitor format
// works by being present at all.
constexpr std::uint32_t kZero = 0;

void setZeroFormat(const wchar_t* name) {
  UINT format = ::RegisterClipboardFormatW(name);
  if (format != 0) setClipboardBytes(format, &kZero, sizeof kZero);
}

}  // namespace

bool isSkippedClipboardFormat(UINT format) {
  switch (format) {
    case CF_BITMAP:
    case CF_METAFILEPICT:
    case CF_PALETTE:
    case CF_ENHMETAFILE:
    case CF_OWNERDISPLAY:
    case CF_DSPBITMAP:
    case CF_DSPMETAFILEPICT:
    case CF_DSPENHMETAFILE:
      return true;
    default:
      // CF_PRIVATEFIRST to CF_GDIOBJLAST; formats registered by name start at 0xC000 and stay
      // outside it.
      return format >= 0x200 && format <= 0x3FF;
  }
}

bool openClipboardPatiently(HWND owner) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (::OpenClipboard(owner)) return true;
    ::Sleep(10);
  }
  return false;
}

bool saveClipboard(HWND owner, SavedClipboard& saved) {
  if (!openClipboardPatiently(owner)) return false;
  ClipboardCloser closer;
  for (UINT format = ::EnumClipboardFormats(0); format != 0; format = ::EnumClipboardFormats(format)) {
    if (isSkippedClipboardFormat(format)) continue;
    HANDLE data = ::GetClipboardData(format);
    if (!data) continue;
    // GlobalSize may exceed what the owner asked for, so an entry can carry a few extra bytes at
    // its end.
    std::size_t size = ::GlobalSize(data);
    if (size == 0) continue;
    GlobalLockGuard lock(data);
    if (!lock.data()) continue;
    saved.push_back({format, SecureBuffer(std::span(static_cast<const std::uint8_t*>(lock.data()), size))});
  }
  // True says that the clipboard opened, not that every format was copied: skipped, unavailable
  // and empty ones are left out.
  return true;
}

void restoreClipboard(HWND owner, const SavedClipboard& saved) {
  if (!openClipboardPatiently(owner)) return;
  ClipboardCloser closer;
  ::EmptyClipboard();
  for (const SavedClipboardEntry& entry : saved) setClipboardBytes(entry.format, entry.bytes.data(), entry.bytes.size());
  // An empty save leaves the clipboard empty, without even the marker formats.
  if (!saved.empty()) markClipboardPrivate(false);
}

void markClipboardPrivate(bool excludeFromMonitors) {
  setZeroFormat(kCanIncludeInClipboardHistory);
  setZeroFormat(kCanUploadToCloudClipboard);
  if (excludeFromMonitors) setZeroFormat(kExcludeClipboardContentFromMonitorProcessing);
}

bool setClipboardBytes(UINT format, const void* data, std::size_t size) {
  win::UniqueGlobalMemory block(::GlobalAlloc(GMEM_MOVEABLE, size));
  if (!block) return false;
  {
    GlobalLockGuard lock(block.get());
    if (!lock.data()) return false;
    std::memcpy(lock.data(), data, size);
  }
  if (!::SetClipboardData(format, block.get())) {
    // The block holds the user's data or a suggestion: wiped before it is
    // freed.
    GlobalLockGuard lock(block.get());
    if (lock.data()) secureWipe(lock.data(), size);
    return false;
  }
  // Windows owns the block from here on; freeing it as well would pull the data from under the
  // clipboard.
  block.release();
  return true;
}

std::optional<std::wstring> clipboardText() {
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  if (!data) return std::nullopt;
  GlobalLockGuard lock(data);
  if (!lock.data()) return std::nullopt;
  // Whole units only: a 7-byte block gives 3, and the scan stops there when it meets no NUL.
  std::size_t units = ::GlobalSize(data) / sizeof(wchar_t);
  const auto* text = static_cast<const wchar_t*>(lock.data());
  std::size_t length = 0;
  while (length < units && text[length] != L'\0') ++length;
  return std::wstring(text, length);
}

std::wstring withCrLf(std::wstring_view text) {
  // Sized once: a reallocation would leave an unwiped copy of the text.
  std::size_t added = 0;
  // The six units a, LF, b, CR, LF, c hold one bare LF, so 7 are reserved; the loop below must use
  // the same test.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) ++added;
  }
  std::wstring out;
  out.reserve(text.size() + added);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out.push_back(L'\r');
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace sorvane
