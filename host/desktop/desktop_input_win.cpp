/*
 * Carries out the engine's window, key, clipboard and timer requests with Win32 calls, and turns
 * the field tracker's rectangles and reports into the engine's own types. Text is converted
 * between the engine's UTF-8 and the UTF-16 of Windows, and the intermediate UTF-16 copies of
 * clipboard and field text are wiped. startTicking stores a callback, which onTimer runs when the
 * main window receives the timer's message.
 */
#include "host/desktop/desktop_input_win.h"

#include <utility>

#include "base/secure_buffer.h"
#include "host/desktop/capture.h"
#include "host/desktop/clipboard.h"
#include "host/desktop/keyboard_input.h"
#include "host/desktop/text_conversion.h"

namespace sorvane {

DesktopApp toDesktopApp(const AppIdentity& identity) { return {toUtf8(identity.executable), toUtf8(identity.name)}; }

// ------------------------------------------------------------ windows

WindowId Win32DesktopInput::foregroundWindow() { return toWindowId(::GetForegroundWindow()); }

bool Win32DesktopInput::windowExists(WindowId window) { return ::IsWindow(toHwnd(window)) != FALSE; }

void Win32DesktopInput::activate(WindowId window) {
  HWND handle = toHwnd(window);
  // SW_RESTORE would also shrink a maximized window to its normal size, so it is sent only to a
  // minimized one.
  if (::IsIconic(handle)) ::ShowWindow(handle, SW_RESTORE);
  ::SetForegroundWindow(handle);
}

ProcessId Win32DesktopInput::processOfWindow(WindowId window) { return sorvane::processOfWindow(toHwnd(window)); }

// The qualifier picks the free function; without it the name would find this member, which would
// call itself without end.
bool Win32DesktopInput::isOwnProcess(ProcessId process) { return sorvane::isOwnProcess(process); }

std::optional<DesktopApp> Win32DesktopInput::appOfProcess(ProcessId process) {
  std::wstring path = processImagePath(process);
  if (path.empty()) return std::nullopt;
  return toDesktopApp(appIdentity(path));
}

bool Win32DesktopInput::isMoreElevated(ProcessId process) { return sorvane::isMoreElevated(process); }

// ------------------------------------------------------------ keys

bool Win32DesktopInput::modifierHeld() { return anyModifierHeld(); }

// The high bit says the key is down now; the low bit, about earlier presses, is masked off.
bool Win32DesktopInput::keyHeld(std::uint32_t key) { return (::GetAsyncKeyState(static_cast<int>(key)) & 0x8000) != 0; }

// Virtual-key codes without scan codes: the target reads the key's meaning,
// so 'C' is Ctrl+C on every keyboard layout.
bool Win32DesktopInput::sendChord(Chord chord) { return sorvane::sendChord(static_cast<WORD>(chord)); }

// ------------------------------------------------------------ clipboard

bool Win32DesktopInput::saveClipboard(SavedClipboard& saved) { return sorvane::saveClipboard(mainWindow_, saved); }

void Win32DesktopInput::restoreClipboard(const SavedClipboard& saved) { sorvane::restoreClipboard(mainWindow_, saved); }

bool Win32DesktopInput::emptyClipboard() {
  if (!openClipboardPatiently(mainWindow_)) return false;
  ::EmptyClipboard();
  ::CloseClipboard();
  return true;
}

bool Win32DesktopInput::placePrivateText(std::string_view text) {
  if (!openClipboardPatiently(mainWindow_)) return false;
  ClipboardCloser closer;
  ::EmptyClipboard();
  std::wstring wide = toUtf16(text);
  std::wstring pasted = withCrLf(wide);
  wipe(wide);
  // The size counts the closing NUL: "hi" and an LF become 4 units, 5 with the NUL, so 10 bytes.
  bool placed = setClipboardBytes(CF_UNICODETEXT, pasted.c_str(), (pasted.size() + 1) * sizeof(wchar_t));
  wipe(pasted);
  // Set while the clipboard is still open, so no other program can read the text before the marks
  // are there.
  if (placed) markClipboardPrivate(true);
  return placed;
}

ClipboardTextRead Win32DesktopInput::readClipboardText() {
  // A single try: a busy clipboard is reported at once as notOpened, without the waits of
  // openClipboardPatiently.
  if (!::OpenClipboard(mainWindow_)) return {ClipboardTextRead::Status::notOpened, {}};
  std::optional<std::wstring> wide;
  {
    // Closed before the conversion, so that other programs wait no longer than the copy takes.
    ClipboardCloser closer;
    wide = clipboardText();
  }
  if (!wide) return {ClipboardTextRead::Status::noText, {}};
  ClipboardTextRead read{ClipboardTextRead::Status::text, toUtf8(*wide)};
  wipe(*wide);
  return read;
}

std::uint32_t Win32DesktopInput::clipboardSequence() { return ::GetClipboardSequenceNumber(); }

// ------------------------------------------------------------ clock

std::uint32_t Win32DesktopInput::tickCount() { return ::GetTickCount(); }

void Win32DesktopInput::startTicking(std::function<void()> onTick) {
  onTick_ = std::move(onTick);
  // With no callback given, the timer arrives as WM_TIMER; setting the same id again replaces the
  // running timer.
  timerRunning_ = ::SetTimer(mainWindow_, kShortcutId, kEngineTickMs, nullptr) != 0;
}

void Win32DesktopInput::stopTicking() {
  // KillTimer leaves a WM_TIMER that is already queued, and onTick_ stays set, so one late tick
  // can still run.
  if (timerRunning_) ::KillTimer(mainWindow_, kShortcutId);
  timerRunning_ = false;
}

void Win32DesktopInput::onTimer() {
  if (onTick_) onTick_();
}

// ------------------------------------------------------------ field button

FieldPlacement Win32FieldAccess::placementFor(WindowId window) {
  HWND handle = toHwnd(window);
  RECT field{}, button{};
  if (tracker_ && tracker_->fieldRectFor(handle, field, button)) {
    return {toScreenRect(field), toScreenRect(button), false};
  }
  FieldPlacement placement;
  RECT anchor{};
  if (caretAnchor(handle, anchor)) {
    placement.field = toScreenRect(anchor);
  } else {
    // With neither a tracked field nor a caret, the anchor is derived from the window frame, and
    // this fallback asks for a place above it.
    RECT frame = windowFrame(handle);
    placement.field = toScreenRect(fallbackAnchor(frame, monitorScale(frame)));
    placement.preferAbove = true;
  }
  // The anchor stands for both rectangles, as no button position is known here.
  placement.button = placement.field;
  return placement;
}

bool Win32FieldAccess::requestCapture(WindowId window) { return tracker_ && tracker_->requestCapture(toHwnd(window)); }

FieldRead Win32FieldAccess::toFieldRead(FieldReport& report) {
  FieldRead read;
  switch (report.kind) {
    case FieldReport::textRead:
      read.kind = FieldRead::Kind::textRead;
      break;
    case FieldReport::fieldEmpty:
      read.kind = FieldRead::Kind::fieldEmpty;
      break;
    default:
      read.kind = FieldRead::Kind::needsCopy;
      break;
  }
  read.isSelection = report.isSelection;
  read.preferAbove = report.preferAbove;
  read.isShortcutReply = report.isShortcutReply;
  // Only a read text is handed on.
  if (read.kind == FieldRead::Kind::textRead) read.text = toUtf8(report.text);
  // Wiped whatever the kind, so a report yields its text only on the first conversion.
  wipe(report.text);
  read.window = toWindowId(report.window);
  read.app = toDesktopApp({report.executable, report.name});
  read.field = toScreenRect(report.field);
  read.button = toScreenRect(report.button);
  return read;
}

}  // namespace sorvane
