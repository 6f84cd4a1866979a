#pragma once

// The clipboard work of capture and replace: saving and restoring the user's
// whole clipboard, and keeping the host's own content out of clipboard
// history. Main thread only; the clipboard is opened with the main window as
// owner.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/secure_buffer.h"
#include "host/capture/desktop_input.h"

namespace sorvane {

inline constexpr wchar_t kCanIncludeInClipboardHistory[] = L"CanIncludeInClipboardHistory";
inline constexpr wchar_t kCanUploadToCloudClipboard[] = L"CanUploadToCloudClipboard";
inline constexpr wchar_t kExcludeClipboardContentFromMonitorProcessing[] =
    L"ExcludeClipboardContentFromMonitorProcessing";

// The user's clipboard as SavedClipboard holds it, one entry per format.
using SavedClipboardEntry = ClipboardEntry;

// Formats that are handles to GDI or owner-drawn objects rather than
// memory blocks, and the private ranges: their bytes mean nothing once
// restored.
bool isSkippedClipboardFormat(UINT format);

// Opens the clipboard, up to 10 tries 10 ms apart, since another program
// may hold it for a moment.
bool openClipboardPatiently(HWND owner);

// Closes the clipboard when it leaves scope.
class ClipboardCloser {
 public:
  ClipboardCloser() = default;
  ClipboardCloser(const ClipboardCloser&) = delete;
  ClipboardCloser& operator=(const ClipboardCloser&) = delete;
  ~ClipboardCloser() { ::CloseClipboard(); }
};

// Appends every memory-block format of the clipboard to `saved`; false when
// the clipboard did not open.
bool saveClipboard(HWND owner, SavedClipboard& saved);
// Empties the clipboard and puts `saved` back; nothing happens when the
// clipboard does not open.
void restoreClipboard(HWND owner, const SavedClipboard& saved);
// With the clipboard open: keeps its content out of the clipboard history
// and the cloud clipboard, and with `excludeFromMonitors` asks clipboard
// monitors to ignore it.
void markClipboardPrivate(bool excludeFromMonitors);

// With the clipboard open: places `text` as a movable block of `format`.
bool setClipboardBytes(UINT format, const void* data, std::size_t size);
// With the clipboard open: the CF_UNICODETEXT units up to the first NUL or
// the end of the block; none when there is no such data or it cannot be
// locked.
std::optional<std::wstring> clipboardText();

// Every LF that does not follow a CR gets one before it; CR LF pairs and
// lone CRs stay.
std::wstring withCrLf(std::wstring_view text);

}  // namespace sorvane
