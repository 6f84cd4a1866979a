#pragma once

// The field button tracker: a thread of its own that follows the focused
// text field of other applications through WinEvent hooks and UI
// Automation and shows the button window beside it. The main thread talks
// to it through FieldButton; the thread reaches the main window only by
// posting messages.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "host/desktop/field_button.h"
#include "host/field_button/automation.h"
#include "host/field_button/button_painter.h"
#include "host/field_button/shared_state.h"

namespace sorvane {

inline constexpr wchar_t kFieldButtonClass[] = L"SorvaneFieldButton";
inline constexpr wchar_t kFieldButtonTitle[] = L"Improve with Sorvane";

class TrackingFieldButton final : public FieldButton {
 public:
  // Called on the button thread once COM is initialised there; none means
  // no UI Automation, so no button.
  using AutomationFactory = std::function<std::unique_ptr<Automation>()>;

  // Starts the thread and waits until it has made its window, at most 5 s.
  explicit TrackingFieldButton(HWND mainWindow, AutomationFactory automation = {});
  // Closes the window and joins the thread; reports never claimed are wiped.
  ~TrackingFieldButton() override;
  TrackingFieldButton(const TrackingFieldButton&) = delete;
  TrackingFieldButton& operator=(const TrackingFieldButton&) = delete;

  void setEnabled(bool enabled) override;
  void setScope(bool everywhere, std::set<std::wstring> executables) override;
  void setStyle(const FieldButtonLook& look) override;
  bool fieldRectFor(HWND window, RECT& field, RECT& button) override;
  bool requestCapture(HWND window) override;
  std::unique_ptr<FieldReport> claimReport(LPARAM lparam) override;

  // The button window; none without UI Automation.
  HWND buttonWindow() const { return window_.load(); }

  // The latest frame put into the window, for diagnostics and tests.
  struct PaintRecord {
    int count = 0;
    ButtonFrame frame;
    std::uint8_t opacity = 0;
  };
  PaintRecord lastPaint() const;
  // Reports posted and not yet claimed.
  std::size_t unclaimedReports() const;

 private:
  class ButtonThread;

  void run(AutomationFactory automation, std::function<void()> ready);

  HWND mainWindow_;
  SharedButtonState shared_;
  std::atomic<HWND> window_{nullptr};
  mutable std::mutex reportsMutex_;
  // Keyed by address only: an lParam is never dereferenced unless found.
  std::map<std::uintptr_t, std::unique_ptr<FieldReport>> posted_;
  mutable std::mutex paintMutex_;
  PaintRecord lastPaint_;
  // Ready once the thread has made its window or given up.
  std::shared_future<void> started_;
  std::thread thread_;
};

}  // namespace sorvane
