#pragma once

// The decisions of the field button's thread: which focused text field
// qualifies, where the button goes, when it hides, how it animates and
// reacts to the mouse, and what it reports. Window-system calls go through
// DesktopView, Automation and ButtonWindowPort, so that the whole behaviour
// runs on the portable test loop too. Button thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "host/field_button/automation.h"
#include "host/field_button/button_painter.h"
#include "host/field_button/desktop_view.h"
#include "host/field_button/geometry.h"
#include "host/field_button/shared_state.h"

namespace sorvane {

// Timers of the button window.
enum ButtonTimer : unsigned {
  kEvaluateTimer = 1,
  kFollowTimer = 2,
  kAnimationTimer = 3,
  kDelayedHideTimer = 4,
};

// Text longer than this is cut, in UTF-16 units.
inline constexpr std::size_t kMaxFieldText = 20001;

// What the thread reports to the main window: a click, or the answer to a
// capture request of the shortcut.
struct TrackerReport {
  enum Kind : int { textRead = 0, fieldEmpty = 1, needsCopy = 2 };
  int kind = needsCopy;
  bool isSelection = false;
  bool preferAbove = false;
  bool isShortcutReply = false;
  std::wstring text;
  WindowId window = 0;
  std::wstring executable;
  std::wstring name;
  ScreenRect field;
  ScreenRect button;
};

// Fills `report` from the element's text: the selection when it holds more
// than blanks, else the whole text; U+FFFC removed. Kind stays needsCopy
// when the element offers neither text nor value.
void readElementText(AutomationElement& element, TrackerReport& report);

// What the tracker does to its window and to the main window.
class ButtonWindowPort {
 public:
  virtual ~ButtonWindowPort() = default;
  virtual void setTimer(unsigned id, unsigned milliseconds) = 0;
  virtual void killTimer(unsigned id) = 0;
  // Moves the window there, topmost and shown, without activating it.
  virtual void placeWindow(const ScreenRect& rect) = 0;
  virtual void hideWindow() = 0;
  // Puts a frame into the window at its place, with a constant alpha.
  virtual void paint(const ButtonFrame& frame, std::uint8_t opacity) = 0;
  virtual void captureMouse() = 0;
  virtual void releaseMouse() = 0;
  // Asks for a notice when the pointer leaves the window.
  virtual void trackMouseLeave() = 0;
  // Hands the report to the main window; false when it could not.
  virtual bool postReport(TrackerReport&& report) = 0;
  // Tells the main window that the button has just become visible.
  virtual void announceShown() = 0;
};

// The button's look over time; public for tests and diagnostics.
struct ButtonAnimation {
  bool shown = false;
  double opacity = 0;
  int targetOpacity = 0;
  double appear = 1.0;
  std::uint32_t appearStart = 0;
  double hover = 0;
  double press = 0;
  bool hovered = false;
  bool pressed = false;
  std::uint32_t lastFrame = 0;
  int side = 0;
};

class FieldTracker {
 public:
  enum class Event { foregroundChanged, stopShowing, other };

  // `automation` may be null: nothing then qualifies.
  FieldTracker(SharedButtonState& shared, DesktopView& view, Automation* automation, ButtonWindowPort& port);

  // Events and messages.
  void onWinEvent(Event event);
  // Timer 1 and a change of settings.
  void evaluate();
  void onTimer(unsigned id);
  // A change of style: copied, and drawn when shown.
  void onStyleChanged();
  // The shortcut asks for the focused field of `window`.
  void onCaptureRequest(WindowId window);

  // Mouse, in the button window.
  void onMouseMove();
  void onMouseLeave();
  void onButtonDown();
  // `inside`: the pointer was released over the button.
  void onButtonUp(bool inside);
  void onCaptureChanged();

  // The thread ends: the element goes.
  void release();

  const ButtonAnimation& animation() const { return look_; }
  bool windowMode() const { return windowMode_; }
  WindowId targetWindow() const { return target_; }

 private:
  std::optional<ProgramIdentity> identityOf(ProcessId process);
  bool hasNoTextElements(WindowId window);
  bool eligible(const ElementFacts& facts) const;
  std::optional<ScreenRect> fieldRect(AutomationElement& element, WindowId window);
  bool isMultiline(const ElementFacts& facts, const ScreenRect& field);
  bool tryAttach(const ElementPtr& element, WindowId window, ProcessId process, const ProgramIdentity& identity);
  void showAt(const ScreenRect& field, const ScreenRect& button);
  void follow();
  void stopShowing(bool delayed);
  void requestHide(bool sameWindow) { stopShowing(sameWindow); }
  void hide();
  void hideAtOnce();
  void forget();
  void click();

  // Look.
  void showButton(const ScreenRect& rect);
  void beginHide();
  void animate();
  void animationStep();
  void repaint();

  SharedButtonState& shared_;
  DesktopView& view_;
  Automation* automation_;
  ButtonWindowPort& port_;
  ButtonStyle style_;

  ElementPtr element_;
  WindowId target_ = 0;
  ProcessId targetProcess_ = 0;
  ProgramIdentity targetIdentity_;
  ScreenRect field_;
  ScreenRect button_;
  bool windowMode_ = false;
  bool justClicked_ = false;
  std::uint32_t clickTime_ = 0;
  ButtonAnimation look_;

  std::map<ProcessId, ProgramIdentity> identities_;
  std::map<WindowId, std::pair<std::uint32_t, bool>> noTextElements_;
};

}  // namespace sorvane
