#pragma once

// The capture-and-replace engine's desktop over Win32: the foreground
// window, GetAsyncKeyState, SendInput, the clipboard opened with the main
// window as owner, GetTickCount and the engine's timer on the main window.
// Main thread only.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "host/capture/capture_replace_engine.h"
#include "host/capture/desktop_input.h"
#include "host/desktop/app_identity.h"
#include "host/desktop/field_button.h"

namespace sorvane {

// Identifies both the global shortcut and the engine's timer on the main
// window.
inline constexpr UINT_PTR kShortcutId = 0x5255;
inline constexpr UINT kEngineTickMs = 15;

inline HWND toHwnd(WindowId window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }
inline WindowId toWindowId(HWND window) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window)); }
inline ScreenRect toScreenRect(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }
inline RECT toRect(const ScreenRect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }
// UTF-8 for the engine.
DesktopApp toDesktopApp(const AppIdentity& identity);

class Win32DesktopInput final : public DesktopInput {
 public:
  explicit Win32DesktopInput(HWND mainWindow) : mainWindow_(mainWindow) {}
  ~Win32DesktopInput() override { stopTicking(); }
  Win32DesktopInput(const Win32DesktopInput&) = delete;
  Win32DesktopInput& operator=(const Win32DesktopInput&) = delete;

  // WM_TIMER with kShortcutId on the main window.
  void onTimer();

  WindowId foregroundWindow() override;
  bool windowExists(WindowId window) override;
  void activate(WindowId window) override;
  ProcessId processOfWindow(WindowId window) override;
  bool isOwnProcess(ProcessId process) override;
  std::optional<DesktopApp> appOfProcess(ProcessId process) override;
  bool isMoreElevated(ProcessId process) override;

  bool modifierHeld() override;
  bool keyHeld(std::uint32_t key) override;
  bool sendChord(Chord chord) override;

  bool saveClipboard(SavedClipboard& saved) override;
  void restoreClipboard(const SavedClipboard& saved) override;
  bool emptyClipboard() override;
  bool placePrivateText(std::string_view text) override;
  ClipboardTextRead readClipboardText() override;
  std::uint32_t clipboardSequence() override;

  std::uint32_t tickCount() override;
  void startTicking(std::function<void()> onTick) override;
  void stopTicking() override;

 private:
  HWND mainWindow_;
  std::function<void()> onTick_;
  bool timerRunning_ = false;
};

// The field button tracker as the engine reaches it, with the caret and
// window-frame anchors where the tracker follows no field. Owns the
// tracker.
class Win32FieldAccess final : public FieldAccess {
 public:
  explicit Win32FieldAccess(std::unique_ptr<FieldButton> tracker) : tracker_(std::move(tracker)) {}

  FieldButton* tracker() { return tracker_.get(); }
  // Ends the tracker (its thread is joined); placements then come from the
  // caret or the frame and no capture is requested.
  void endTracker() { tracker_.reset(); }

  FieldPlacement placementFor(WindowId window) override;
  bool requestCapture(WindowId window) override;

  // The engine's view of a report from the tracker's thread; the report's
  // text is wiped.
  static FieldRead toFieldRead(FieldReport& report);

 private:
  std::unique_ptr<FieldButton> tracker_;
};

}  // namespace sorvane
