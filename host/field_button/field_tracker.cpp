/*
 * Keeps one button beside the focused multi-line field of the foreground window. Window events
 * mostly just arm a timer, after which evaluate() checks settings, program and element, then
 * attaches through tryAttach() and showAt(), falls back to a place on the window, or hides. While
 * the button is up, follow() checks it every 250 ms and returns to evaluate() once the tracked
 * field no longer holds. Input and hiding set goals in look_, and animationStep() moves the drawn
 * values toward them. A click hides the button first, then reads the text and posts a report.
 */
#include "host/field_button/field_tracker.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "base/secure_buffer.h"

namespace sorvane {

namespace {

constexpr wchar_t kObjectReplacement = 0xFFFC;
constexpr std::uint32_t kClickQuietMs = 5000;
constexpr std::uint32_t kNoTextElementsMs = 3000;
// Compared with > before an insert, so the map can reach 65 entries before it is emptied as a
// whole.
constexpr std::size_t kIdentityCacheLimit = 64;
constexpr std::size_t kNoTextCacheLimit = 32;

std::wstring lower(std::wstring text) {
  for (wchar_t& unit : text) unit = static_cast<wchar_t>(std::towlower(unit));
  return text;
}

std::wstring fileName(const std::wstring& path) {
  std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool isChrome(const std::wstring& frameworkId) { return lower(frameworkId) == L"chrome"; }

bool isTextControl(int controlType) { return controlType == kEditControlType || controlType == kDocumentControlType; }

// Blank: only white space and object replacement characters.
bool isBlank(const std::wstring& text) {
  // Empty text counts as blank too, since all_of is true for an empty range.
  return std::all_of(text.begin(), text.end(),
                     [](wchar_t unit) { return unit == kObjectReplacement || std::iswspace(unit); });
}

// Closes the gaps in place: of three units with the mark in the middle, two are kept and the third
// is wiped before the string shrinks.
void removeObjectReplacements(std::wstring& text) {
  auto kept = static_cast<std::size_t>(std::remove(text.begin(), text.end(), kObjectReplacement) - text.begin());
  // The units past the new end still hold text.
  secureWipe(text.data() + kept, (text.size() - kept) * sizeof(wchar_t));
  text.resize(kept);
}

// The tail is wiped first because resize() only moves the end and would leave the cut units in the
// buffer.
void cut(std::wstring& text) {
  if (text.size() <= kMaxFieldText) return;
  secureWipe(text.data() + kMaxFieldText, (text.size() - kMaxFieldText) * sizeof(wchar_t));
  text.resize(kMaxFieldText);
}

// Moves `value` toward `goal` by at most `step`, never past it.
double approach(double value, double goal, double step) {
  return value < goal ? std::min(goal, value + step) : std::max(goal, value - step);
}

}  // namespace

void readElementText(AutomationElement& element, TrackerReport& report) {
  if (std::optional<std::vector<std::wstring>> ranges = element.selectionTexts(kMaxFieldText)) {
    std::wstring joined;
    for (std::wstring& range : *ranges) {
      joined += range;
      wipe(range);
    }
    // Several ranges can exceed the limit together even when each one keeps to it.
    cut(joined);
    if (!isBlank(joined)) {
      report.kind = TrackerReport::textRead;
      report.isSelection = true;
      wipe(report.text);
      report.text = std::move(joined);
      removeObjectReplacements(report.text);
      return;
    }
    wipe(joined);
    // A bare caret, or a selection of blanks only, leads here: the whole document is read instead.
    std::optional<std::wstring> whole = element.documentText(kMaxFieldText);
    // A failed read becomes an empty string and is reported as fieldEmpty.
    std::wstring text = whole ? std::move(*whole) : std::wstring();
    cut(text);
    report.isSelection = false;
    // Must be set before `text` is moved away. Object replacement characters already count as
    // blank, so removing them afterwards cannot change the kind.
    report.kind = isBlank(text) ? TrackerReport::fieldEmpty : TrackerReport::textRead;
    wipe(report.text);
    report.text = std::move(text);
    removeObjectReplacements(report.text);
    return;
  }
  // Reached only when the element gave no selection list at all; a blank selection has been dealt
  // with above.
  if (std::optional<std::wstring> value = element.valueText()) {
    cut(*value);
    report.isSelection = false;
    report.kind = isBlank(*value) ? TrackerReport::fieldEmpty : TrackerReport::textRead;
    wipe(report.text);
    report.text = std::move(*value);
    removeObjectReplacements(report.text);
  }
}

FieldTracker::FieldTracker(SharedButtonState& shared, DesktopView& view, Automation* automation, ButtonWindowPort& port)
    : shared_(shared), view_(view), automation_(automation), port_(port), style_(shared.style()) {}

void FieldTracker::release() {
  element_.reset();
  target_ = 0;
}

// ------------------------------------------------------------ events

void FieldTracker::onWinEvent(Event event) {
  switch (event) {
    case Event::foregroundChanged:
      // A change of foreground ends the quiet time after a click, so the next evaluation may show
      // the button again.
      justClicked_ = false;
      port_.setTimer(kEvaluateTimer, 90);
      break;
    case Event::stopShowing:
      // The target is kept here, unlike in hide(), so a later evaluation still recognises the same
      // window.
      if (look_.shown) stopShowing(false);
      break;
    case Event::other:
      // A burst of events leads to one evaluation.
      port_.setTimer(kEvaluateTimer, 90);
      break;
  }
}

void FieldTracker::onTimer(unsigned id) {
  switch (id) {
    case kEvaluateTimer:
      // Timers repeat until killed, as the follow timer relies on; killing this one first makes it
      // fire once per request.
      port_.killTimer(kEvaluateTimer);
      evaluate();
      break;
    case kFollowTimer:
      follow();
      break;
    case kAnimationTimer:
      animationStep();
      break;
    case kDelayedHideTimer:
      port_.killTimer(kDelayedHideTimer);
      beginHide();
      break;
    default:
      break;
  }
}

void FieldTracker::onStyleChanged() {
  style_ = shared_.style();
  if (look_.shown) repaint();
}

// ------------------------------------------------------------ evaluation

std::optional<ProgramIdentity> FieldTracker::identityOf(ProcessId process) {
  if (auto found = identities_.find(process); found != identities_.end()) return found->second;
  std::wstring path = view_.processImagePath(process);
  if (path.empty()) return std::nullopt;
  if (identities_.size() > kIdentityCacheLimit) identities_.clear();
  return identities_[process] = view_.identityOf(path);
}

// Remembers the answer per window for three seconds, because evaluate() may ask after every burst
// of events. The unsigned difference survives the clock's wrap: a stamp 400 ms before the wrap and
// a time 100 ms after it give 500.
bool FieldTracker::hasNoTextElements(WindowId window) {
  std::uint32_t now = view_.now();
  if (auto found = noTextElements_.find(window); found != noTextElements_.end()) {
    if (now - found->second.first < kNoTextElementsMs) return found->second.second;
  }
  if (noTextElements_.size() > kNoTextCacheLimit) noTextElements_.clear();
  bool none = !automation_->hasTextElements(window);
  // The stamp was taken before the query, so the time spent searching counts toward the entry's
  // age.
  noTextElements_[window] = {now, none};
  return none;
}

// The checks run in order and the first that fails hides the button. The window, its process and
// the program's scope come before any element is asked for.
void FieldTracker::evaluate() {
  ButtonSettings settings = shared_.settings();
  if (!settings.enabled) return hide();
  if (justClicked_) {
    // The button stays away while the popup is in use.
    if (view_.now() - clickTime_ < kClickQuietMs) return hideAtOnce();
    justClicked_ = false;
  }
  WindowId foreground = view_.foregroundWindow();
  if (!foreground || view_.isMinimised(foreground)) return hide();
  ProcessId process = view_.processOfWindow(foreground);
  if (!process || view_.isOwnProcess(process)) return hide();

  // Drawing programs whose canvases pose as text fields.
  auto isDrawingProgram = [this](ProcessId owner) {
    std::optional<ProgramIdentity> identity = owner ? identityOf(owner) : std::nullopt;
    if (!identity) return false;
    std::wstring executable = lower(fileName(identity->executable));
    return executable == L"photoshop.exe" || executable == L"illustrator.exe";
  };
  // A dialog or palette may belong to another process than the window that owns it, so the owner's
  // program is tested as well.
  WindowId root = view_.rootOwner(foreground);
  if (isDrawingProgram(process) || (root && root != foreground && isDrawingProgram(view_.processOfWindow(root)))) {
    // Removes the button without a fade; hide() then finds nothing shown and only drops the
    // target.
    hideAtOnce();
    return hide();
  }

  std::optional<ProgramIdentity> identity = identityOf(process);
  if (!identity) return hide();
  // The name is lowered before an exact lookup, so the set has to hold lower-case names.
  bool listed = settings.executables.contains(lower(identity->executable));
  // The list means exceptions when `everywhere` is set and the only allowed programs when it is
  // not. A listed program is therefore refused in the first case, an unlisted one in the second.
  if (settings.everywhere == listed) return hide();
  if (view_.isMoreElevated(process)) return hide();
  if (!automation_) return hide();

  // Taken before tryAttach() can change target_. It selects the delayed hide, which gives another
  // field of the same window time to take over.
  const bool sameWindow = foreground == target_;
  if (ElementPtr focused = automation_->focusedElement()) {
    std::optional<ElementFacts> facts = focused->facts();
    if (facts && view_.isOwnProcess(facts->processId)) return hide();
    // A focused text control settles the matter: if it does not qualify, the browser search below
    // is not tried.
    if (facts && isTextControl(facts->controlType)) {
      if (tryAttach(focused, foreground, process, *identity)) return;
      requestHide(sameWindow);
      return forget();
    }
  }

  if (!view_.hasBrowserEngineChildren(foreground)) {
    requestHide(sameWindow);
    return forget();
  }
  // An element attached earlier and still focused is tried first, which spares a search through
  // the window's descendants. If it no longer qualifies, the search follows.
  if (sameWindow && element_ && !windowMode_ && element_->hasKeyboardFocus() == true) {
    if (tryAttach(element_, foreground, process, *identity)) return;
  }
  // Window mode is reached only when no focused edit is found and the window has no text elements.
  // An edit that is found but refused leads to hiding instead.
  if (ElementPtr edit = automation_->focusedEditIn(foreground)) {
    if (tryAttach(edit, foreground, process, *identity)) return;
  } else if (hasNoTextElements(foreground)) {
    element_.reset();
    // showAt() publishes target_, so it has to be set first.
    target_ = foreground;
    targetProcess_ = process;
    targetIdentity_ = *identity;
    std::optional<ScreenRect> frame = view_.frameBounds(foreground);
    std::optional<ScreenRect> rect = frame ? windowModeRect(*frame, view_.monitorScale(*frame)) : std::nullopt;
    if (rect) {
      windowMode_ = true;
      // There is no known field, so the button's own rectangle stands for both.
      showAt(*rect, *rect);
    } else {
      hideAtOnce();
      target_ = 0;
    }
    return;
  }
  requestHide(sameWindow);
  forget();
}

// Edits pass with or without a value pattern, unless it says read-only. A document without a value
// pattern needs a text pattern and a framework other than Chrome, where a page that is merely read
// is a document too.
bool FieldTracker::eligible(const ElementFacts& facts) const {
  if (facts.isPassword || !facts.isEnabled || !isTextControl(facts.controlType)) return false;
  if (facts.hasValuePattern && facts.isReadOnly) return false;
  if (facts.controlType == kEditControlType || facts.hasValuePattern) return true;
  if (isChrome(facts.frameworkId)) return false;
  return facts.hasTextPattern;
}

std::optional<ScreenRect> FieldTracker::fieldRect(AutomationElement& element, WindowId window) {
  std::optional<ScreenRect> bounds = element.boundingRect();
  std::optional<ScreenRect> frame = view_.frameBounds(window);
  if (!bounds || !frame) return std::nullopt;
  // Size is judged on the part inside the frame: at scale 1, a field 200 pixels wide with only 50
  // of them inside is refused. At scale 1.5 the minimum is 96 by 24.
  ScreenRect field = intersection(*bounds, *frame);
  if (field.empty()) return std::nullopt;
  double scale = view_.monitorScale(field);
  if (field.width() < 64 * scale || field.height() < 16 * scale) return std::nullopt;
  return field;
}

// The surest signs come first: control type, then what the page declares, then the native edit
// style. Height decides only when these say nothing, with 40 logical pixels as the limit, or 50
// physical ones at scale 1.25.
bool FieldTracker::isMultiline(const ElementFacts& facts, const ScreenRect& field) {
  if (facts.controlType == kDocumentControlType) return true;
  if (facts.ariaProperties.find(L"multiline=true") != std::wstring::npos) return true;
  if (facts.ariaProperties.find(L"multiline=false") != std::wstring::npos) return false;
  // Without a declaration a Chrome field counts as single-line, however tall it is.
  if (isChrome(facts.frameworkId)) return false;
  // A substring match also accepts names such as RichEdit20W.
  if (facts.nativeWindow && lower(view_.className(facts.nativeWindow)).find(L"edit") != std::wstring::npos) {
    return view_.isMultilineEdit(facts.nativeWindow);
  }
  return field.height() >= 40 * view_.monitorScale(field);
}

// Members change only after every check has passed, so after false the caller can try another
// candidate with the old state intact.
bool FieldTracker::tryAttach(const ElementPtr& element, WindowId window, ProcessId process,
                             const ProgramIdentity& identity) {
  std::optional<ElementFacts> facts = element->facts();
  if (!facts || !eligible(*facts)) return false;
  std::optional<ScreenRect> field = fieldRect(*element, window);
  if (!field || !isMultiline(*facts, *field)) return false;
  element_ = element;
  target_ = window;
  targetProcess_ = process;
  targetIdentity_ = identity;
  windowMode_ = false;
  showAt(*field, buttonRectAtField(*field, view_.monitorScale(*field)));
  return true;
}

void FieldTracker::showAt(const ScreenRect& field, const ScreenRect& button) {
  field_ = field;
  button_ = button;
  shared_.publish(target_, field, button);
  // A hide still pending from the previous field would otherwise take the button away from the new
  // one.
  port_.killTimer(kDelayedHideTimer);
  // Read before showButton() sets the flag, so moving the button, or catching it during its
  // fade-out, is not announced again.
  bool wasShown = look_.shown;
  showButton(button);
  port_.setTimer(kFollowTimer, 250);
  if (!wasShown) port_.announceShown();
}

void FieldTracker::follow() {
  if (view_.foregroundWindow() != target_) return evaluate();
  if (windowMode_) {
    std::optional<ScreenRect> frame = view_.frameBounds(target_);
    std::optional<ScreenRect> rect = frame ? windowModeRect(*frame, view_.monitorScale(*frame)) : std::nullopt;
    if (!rect) return evaluate();
    // Window mode has no element to ask, so only a moved or resized frame leads to a new
    // placement.
    if (*rect != button_) showAt(*rect, *rect);
    return;
  }
  if (!element_) return evaluate();
  // A failed query counts as still focused.
  if (element_->hasKeyboardFocus() == false) return evaluate();
  std::optional<ScreenRect> field = fieldRect(*element_, target_);
  if (!field) return evaluate();
  if (*field != field_) showAt(*field, buttonRectAtField(*field, view_.monitorScale(*field)));
}

// The shared rectangles are cleared at once, even when the button itself stays for another 180 ms.
// A showAt() within that time cancels the hide.
void FieldTracker::stopShowing(bool delayed) {
  port_.killTimer(kFollowTimer);
  shared_.clearTracked();
  if (!look_.shown) return;
  if (delayed) {
    port_.setTimer(kDelayedHideTimer, 180);
  } else {
    beginHide();
  }
}

void FieldTracker::hide() {
  stopShowing(false);
  forget();
}

void FieldTracker::forget() {
  element_.reset();
  target_ = 0;
}

// Leaves element_ and target_ alone because click() still needs them; callers that are done with
// the field call forget() or hide().
void FieldTracker::hideAtOnce() {
  port_.killTimer(kFollowTimer);
  port_.killTimer(kAnimationTimer);
  port_.killTimer(kDelayedHideTimer);
  shared_.clearTracked();
  if (!look_.shown) return;
  look_.shown = false;
  look_.hovered = look_.pressed = false;
  look_.opacity = 0;
  look_.targetOpacity = 0;
  port_.hideWindow();
}

// ------------------------------------------------------------ reports

void FieldTracker::click() {
  TrackerReport report;
  report.window = target_;
  report.executable = targetIdentity_.executable;
  report.name = targetIdentity_.name;
  report.field = field_;
  report.button = button_;
  report.preferAbove = windowMode_;
  // Hidden before the text is read, so a slow element does not keep the button on screen.
  hideAtOnce();
  justClicked_ = true;
  clickTime_ = view_.now();
  // If another window has come forward, or in window mode, where element_ is null, nothing is read
  // and the kind stays needsCopy.
  if (element_ && target_ == view_.foregroundWindow()) readElementText(*element_, report);
  if (!port_.postReport(std::move(report))) wipe(report.text);
}

// Posts a reply in every case, with needsCopy when no field was read. Single-line fields are
// accepted here, since isMultiline() is not asked, and the tracked target stays as it is.
void FieldTracker::onCaptureRequest(WindowId window) {
  TrackerReport report;
  report.window = window;
  report.isShortcutReply = true;
  if (automation_ && window && window == view_.foregroundWindow()) {
    auto usable = [this](const ElementPtr& candidate) {
      std::optional<ElementFacts> facts = candidate ? candidate->facts() : std::nullopt;
      return facts && !view_.isOwnProcess(facts->processId) && eligible(*facts);
    };
    ElementPtr element = automation_->focusedElement();
    if (!usable(element)) element.reset();
    if (!element && view_.hasBrowserEngineChildren(window)) {
      element = automation_->focusedEditIn(window);
      if (!usable(element)) element.reset();
    }
    if (element) {
      if (std::optional<ScreenRect> field = fieldRect(*element, window)) {
        report.field = *field;
        report.button = buttonRectAtField(*field, view_.monitorScale(*field));
        readElementText(*element, report);
      }
    }
  }
  if (!port_.postReport(std::move(report))) wipe(report.text);
}

// ------------------------------------------------------------ look

void FieldTracker::showButton(const ScreenRect& rect) {
  const bool off = style_.animation == 0;
  const bool wasHidden = !look_.shown;
  // Start values are set only for a hidden button. One caught during its fade-out keeps its
  // opacity and rises from there.
  if (wasHidden) {
    look_.appearStart = look_.lastFrame = view_.now();
    look_.hover = look_.press = 0;
    look_.opacity = off ? 255 : 0;
    look_.appear = off ? 1 : 0;
  }
  const bool resized = rect.width() != look_.side;
  look_.side = rect.width();
  look_.shown = true;
  look_.targetOpacity = 255;
  port_.placeWindow(rect);
  // A mere move needs no new frame.
  if (wasHidden || resized) repaint();
  if (!off) port_.setTimer(kAnimationTimer, 15);
}

void FieldTracker::beginHide() {
  port_.killTimer(kDelayedHideTimer);
  if (!look_.shown) return;
  if (style_.animation == 0) return hideAtOnce();
  look_.targetOpacity = 0;
  look_.pressed = false;
  // The animation timer may have been idle, so the clock restarts here and the first step does not
  // count the idle time.
  look_.lastFrame = view_.now();
  port_.setTimer(kAnimationTimer, 15);
}

void FieldTracker::animate() {
  if (style_.animation == 0) return repaint();
  look_.lastFrame = view_.now();
  port_.setTimer(kAnimationTimer, 15);
}

void FieldTracker::animationStep() {
  const std::uint32_t now = view_.now();
  // The signed cast turns a clock reading before lastFrame into a negative number, which becomes
  // 0. The cap of 50 ms keeps a late timer from making the look jump.
  const double dt = std::clamp<double>(static_cast<std::int32_t>(now - look_.lastFrame), 0.0, 50.0);
  look_.lastFrame = now;
  // A full fade takes 110 ms; a step of 15 ms changes the opacity by about 35 of 255.
  look_.opacity = approach(look_.opacity, look_.targetOpacity, dt / 110 * 255);
  look_.appear = std::min(1.0, (now - look_.appearStart) / 260.0);
  look_.hover = approach(look_.hover, look_.hovered ? 1 : 0, dt / 120);
  look_.press = approach(look_.press, look_.pressed ? 1 : 0, dt / 70);
  // The window is taken down only here, once the fade-out has reached zero, and before another
  // frame is painted.
  if (look_.opacity <= 0 && look_.targetOpacity == 0) return hideAtOnce();
  repaint();
  // With animation 2 the timer runs on for 1.7 s after the button appears, even when all values
  // have settled, because sinceAppear still changes from frame to frame.
  const bool pulsing = style_.animation == 2 && now - look_.appearStart < 1700;
  // Exact comparison works because approach() returns the goal itself once a step would reach or
  // pass it.
  const bool settled = look_.opacity == look_.targetOpacity && look_.appear >= 1 &&
                       look_.hover == (look_.hovered ? 1 : 0) && look_.press == (look_.pressed ? 1 : 0);
  if (settled && !pulsing) port_.killTimer(kAnimationTimer);
}

void FieldTracker::repaint() {
  if (look_.side <= 0) return;
  ButtonFrame frame;
  frame.side = look_.side;
  frame.style = style_;
  frame.appear = look_.appear;
  frame.hover = look_.hover;
  frame.press = look_.press;
  frame.sinceAppear = static_cast<double>(view_.now() - look_.appearStart);
  port_.paint(frame, static_cast<std::uint8_t>(std::lround(std::clamp(look_.opacity, 0.0, 255.0))));
}

// ------------------------------------------------------------ mouse

void FieldTracker::onMouseMove() {
  // Further moves inside the button end here, so the leave notice is requested once per entry.
  if (look_.hovered) return;
  look_.hovered = true;
  port_.trackMouseLeave();
  animate();
}

void FieldTracker::onMouseLeave() {
  look_.hovered = false;
  // Leaving cancels the press, so a release that follows is not a click.
  look_.pressed = false;
  animate();
}

void FieldTracker::onButtonDown() {
  // Pressing during the fade-out does nothing.
  if (look_.targetOpacity == 0) return;
  look_.pressed = true;
  port_.captureMouse();
  animate();
}

void FieldTracker::onButtonUp(bool inside) {
  // Copied before the capture is released, since that can bring onCaptureChanged(), which clears
  // the flag.
  const bool wasPressed = look_.pressed;
  look_.pressed = false;
  port_.releaseMouse();
  if (wasPressed && inside) return click();
  animate();
}

void FieldTracker::onCaptureChanged() { look_.pressed = false; }

}  // namespace sorvane
