#pragma once

// The main thread's view of the field button tracker: the thread that
// follows the focused text field of other applications and draws the button
// beside it.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace sorvane {

// Posted by the tracker's thread to the main window; lParam carries a
// FieldReport and its ownership.
inline constexpr UINT kFieldReportMessage = WM_APP + 0x52;
// Posted when the button became visible, so that the popup process is ready
// before it is clicked.
inline constexpr UINT kFieldButtonShownMessage = WM_APP + 0x53;

// How the button looks: colour bytes, icon 0 sparkle, 1 pencil, 2 wand,
// 3 bubble; animation 0 off, 1 subtle, 2 lively.
struct FieldButtonLook {
  std::uint8_t red = 0x02;
  std::uint8_t green = 0xB0;
  std::uint8_t blue = 0x26;
  int icon = 0;
  int animation = 1;
  friend bool operator==(const FieldButtonLook&, const FieldButtonLook&) = default;
};

// What the tracker's thread found in a field, posted to the main thread.
struct FieldReport {
  enum Kind : int { textRead = 0, fieldEmpty = 1, needsCopy = 2 };
  int kind = needsCopy;
  bool isSelection = false;
  bool preferAbove = false;
  // The answer to requestCapture() after a shortcut press; else a click on
  // the button.
  bool isShortcutReply = false;
  std::wstring text;
  HWND window = nullptr;
  std::wstring executable;
  std::wstring name;
  // An empty field rectangle: the field was not located.
  RECT field{};
  RECT button{};
};

// Main-thread operations on the tracker. The tracker guards what it shares
// with its own thread; callers need no locking.
class FieldButton {
 public:
  virtual ~FieldButton() = default;

  virtual void setEnabled(bool enabled) = 0;
  // `executables` are lower-cased; excluded programs when `everywhere`,
  // else the only allowed ones.
  virtual void setScope(bool everywhere, std::set<std::wstring> executables) = 0;
  virtual void setStyle(const FieldButtonLook& look) = 0;
  // The rectangles of the field the tracker follows in `window`; false when
  // it follows none there.
  virtual bool fieldRectFor(HWND window, RECT& field, RECT& button) = 0;
  // Asks the tracker's thread to read the focused field of `window`; true
  // when the request reached it, which then answers with a FieldReport
  // whose isShortcutReply is set.
  virtual bool requestCapture(HWND window) = 0;
  // The report behind a kFieldReportMessage's lParam, when this tracker
  // posted it and it has not been claimed yet. Anyone may post that message
  // to the main window, so the lParam is never dereferenced unless the
  // tracker recognises it.
  virtual std::unique_ptr<FieldReport> claimReport(LPARAM lparam) = 0;
};

// The stand-in until the tracker exists: it never follows a field, so every
// shortcut press reads through the clipboard and no report ever arrives.
class UntrackedFieldButton final : public FieldButton {
 public:
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  void setScope(bool everywhere, std::set<std::wstring> executables) override {
    everywhere_ = everywhere;
    executables_ = std::move(executables);
  }
  void setStyle(const FieldButtonLook& look) override { look_ = look; }
  bool fieldRectFor(HWND, RECT&, RECT&) override { return false; }
  bool requestCapture(HWND) override { return false; }
  std::unique_ptr<FieldReport> claimReport(LPARAM) override { return nullptr; }

  bool enabled() const { return enabled_; }
  bool everywhere() const { return everywhere_; }
  const std::set<std::wstring>& executables() const { return executables_; }
  const FieldButtonLook& look() const { return look_; }

 private:
  bool enabled_ = false;
  bool everywhere_ = true;
  std::set<std::wstring> executables_;
  FieldButtonLook look_;
};

}  // namespace sorvane
