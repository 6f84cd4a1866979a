// The tracker's decisions over a fake element tree and a fake desktop: which
// fields get the button, where it goes, when it hides, what a click and a
// capture request report, and how the button animates.

#include "host/field_button/field_tracker.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/field_button/fake_automation.h"
#include "host/field_button/tests/tracker_fakes.h"

namespace sorvane {
namespace {

using namespace tracker_testing;

// Drives a FieldTracker by hand: the tests change the fakes, call the tracker's event, timer and
// mouse methods, and read the outcome from the recording port and the shared state. World connects
// these around one focused text area and a clock that the tests advance. Timers are fired by
// calling onTimer(), usually after checking that the port has them running. The table gives each
// row a fresh World and one evaluate(); the later tests play sequences such as click and wait,
// follow and hide, or a run of animation frames.
constexpr WindowId kTarget = 100;
constexpr WindowId kOwnWindow = 200;
constexpr WindowId kOther = 300;
// The native edit control inside kTarget. The default field does not name it; rows that test the
// multi-line window style do.
constexpr WindowId kEditWindow = 101;
constexpr ProcessId kTargetProcess = 10;
constexpr ProcessId kOwnProcess = 1;
constexpr ProcessId kOtherProcess = 30;

const ScreenRect kFrame{100, 100, 900, 700};
// 500 by 300 and wholly inside kFrame. At 100 % the button is 30 pixels with an inset of 4, so it
// spans 666 to 696 across and 466 to 496 down, the position many rows expect.
const ScreenRect kTallField{200, 200, 700, 500};

FakeElementData textField(ElementFacts facts, ScreenRect rect) {
  FakeElementData data;
  data.facts = facts;
  data.rect = rect;
  return data;
}

// Sets both values even when they are empty, which differs from an element that offers no text at
// all.
FakeElementData withText(std::vector<std::wstring> selection, std::wstring document) {
  FakeElementData data;
  data.selection = std::move(selection);
  data.document = std::move(document);
  return data;
}

FakeElementData withValue(std::wstring value) {
  FakeElementData data;
  data.value = std::move(value);
  return data;
}

// The least that is accepted: an enabled Edit of the target process. With no native window, ARIA
// text or framework name, the field's height decides whether it counts as multi-line.
ElementFacts editFacts(ProcessId process = kTargetProcess) {
  ElementFacts facts;
  facts.processId = process;
  facts.controlType = kEditControlType;
  facts.isEnabled = true;
  return facts;
}

// A desktop with the target program's window in front, its tall text
// area focused, and the host's own window and another program's beside it.
struct World {
  World() {
    desktop.processes[kTargetProcess] = {L"C:\\apps\\Notes.exe", L"Notes", false, false};
    desktop.processes[kOwnProcess] = {L"C:\\Sorvane\\sorvane.exe", L"Sorvane", false, true};
    desktop.processes[kOtherProcess] = {L"C:\\apps\\other.exe", L"", false, false};
    desktop.windows[kTarget] = {kTargetProcess, kFrame};
    desktop.windows[kEditWindow] = {kTargetProcess, kTallField, kTarget, false, false, L"Edit", true};
    desktop.windows[kOwnWindow] = {kOwnProcess, {0, 0, 800, 600}};
    desktop.windows[kOther] = {kOtherProcess, {0, 0, 800, 600}};
    desktop.foreground = kTarget;
    // ButtonSettings starts disabled, so without this no case would show the button.
    shared.setEnabled(true);
    field = automation.add(textField(editFacts(), kTallField));
    automation.setFocused(field);
  }

  // Lets `ms` pass in 15 ms animation frames while timer 3 runs.
  void runAnimation(std::uint32_t ms) {
    // Rounds up to whole frames: 200 takes 14 steps and moves the clock by 210 ms. The clock goes
    // on even after the timer has stopped.
    for (std::uint32_t passed = 0; passed < ms; passed += 15) {
      desktop.clock += 15;
      if (port.running(kAnimationTimer)) tracker.onTimer(kAnimationTimer);
    }
  }

  bool tracked(ScreenRect* fieldRect = nullptr, ScreenRect* buttonRect = nullptr) {
    ScreenRect f, b;
    // Asks about the window in front, so the answer is also false when a different window is being
    // tracked.
    bool found = shared.fieldRectFor(desktop.foreground, f, b);
    if (fieldRect) *fieldRect = f;
    if (buttonRect) *buttonRect = b;
    return found;
  }

  FakeDesktop desktop;
  FakeAutomation automation;
  SharedButtonState shared;
  RecordingPort port;
  std::shared_ptr<FakeElement> field;
  // Declared last because it is built from the members above: it is constructed after them and
  // destroyed before them.
  FieldTracker tracker{shared, desktop, &automation, port};
};

// Inherits World, so the tests use its members directly, and gtest builds a new object for each
// test.
class Tracker : public testing::Test, public World {};

struct EvaluationCase {
  const char* what;
  std::function<void(World&)> arrange;
  bool shown;
  bool windowMode = false;
  // Compared only when `shown` is true, so rows that expect a refusal leave both rectangles out.
  ScreenRect field{};
  ScreenRect button{};
};

// Each case arranges a fresh world.
class EvaluationTable : public testing::TestWithParam<EvaluationCase> {};

TEST_P(EvaluationTable, DecidesWhetherAndWhereTheButtonShows) {
  const EvaluationCase& c = GetParam();
  World t;
  c.arrange(t);
  t.tracker.evaluate();
  ScreenRect fieldRect, buttonRect;
  bool isTracked = t.tracked(&fieldRect, &buttonRect);
  // The animation, the shared rectangles and the window each hold their own idea of being shown;
  // the three have to agree.
  EXPECT_EQ(t.tracker.animation().shown, c.shown) << c.what;
  EXPECT_EQ(isTracked, c.shown) << c.what;
  EXPECT_EQ(t.port.visible, c.shown) << c.what;
  EXPECT_EQ(t.tracker.windowMode(), c.windowMode) << c.what;
  if (c.shown) {
    EXPECT_EQ(fieldRect, c.field) << c.what;
    EXPECT_EQ(buttonRect, c.button) << c.what;
    EXPECT_EQ(t.port.placed, c.button) << c.what;
    EXPECT_EQ(t.port.announcements, 1) << c.what;
    EXPECT_TRUE(t.port.running(kFollowTimer)) << c.what;
  }
}

// Returns a row's arrange function. `change` is captured by value because the table keeps the
// function long after this call. The field must have facts, as World's does.
auto facts(const std::function<void(ElementFacts&)>& change) {
  return [change](World& t) { t.field->update([&](FakeElementData& d) { change(*d.facts); }); };
}
auto fieldAt(ScreenRect rect) {
  return [rect](World& t) { t.field->update([&](FakeElementData& d) { d.rect = rect; }); };
}
// A browser window whose focused element is a pane.
void browserWithPane(World& t) {
  t.desktop.windows[kTarget].browserEngine = true;
  // Neither an Edit nor a Document, so in a browser the tracker goes on to look for text elements
  // in the window and, finding none, uses window mode.
  t.field->update([](FakeElementData& d) { d.facts->controlType = 50033; });
}

// Rows change the default World in as few places as they can. Positions can be worked out from the
// field: cut to the frame, {50, 600, 1000, 800} becomes {100, 600, 900, 700}, and 4 pixels in from
// its corner gives 896 and 696. At 200 % the inset is 8, so 700 and 500 give 692 and 492.
const EvaluationCase kEvaluationCases[] = {
    {"a tall text area: at its bottom right", [](World&) {}, true, false, kTallField, {666, 466, 696, 496}},
    {"a Document",
     facts([](ElementFacts& f) {
       f.controlType = kDocumentControlType;
       // Needed here: a later row has a Document without it, and that one is refused.
       f.hasTextPattern = true;
     }),
     true,
     false,
     kTallField,
     {666, 466, 696, 496}},
    {"a low multi-line edit box: centred",
     [](World& t) {
       t.field->update([](FakeElementData& d) {
         // 30 pixels is below the 40 that the height rule asks for, so the edit box's multi-line
         // style is what admits it. The button fills the height exactly, from 200 to 230.
         d.rect = ScreenRect{200, 200, 700, 230};
         d.facts->nativeWindow = kEditWindow;
       });
     },
     true,
     false,
     {200, 200, 700, 230},
     {666, 200, 696, 230}},
    {"cut to the window's frame",
     fieldAt({50, 600, 1000, 800}),
     true,
     false,
     {100, 600, 900, 700},
     {866, 666, 896, 696}},
    {"at 200 %: 60 pixels, 8 in",
     [](World& t) { t.desktop.scale = 2.0; },
     true,
     false,
     kTallField,
     {632, 432, 692, 492}},
    {"an edit box with the multi-line style",
     facts([](ElementFacts& f) { f.nativeWindow = kEditWindow; }),
     true,
     false,
     kTallField,
     {666, 466, 696, 496}},
    {"a single-line edit box is refused",
     [](World& t) {
       // The field is still 300 pixels high, so a native edit box without the multi-line style is
       // refused however tall it is.
       t.desktop.windows[kEditWindow].multilineEdit = false;
       t.field->update([](FakeElementData& d) { d.facts->nativeWindow = kEditWindow; });
     },
     false},
    {"ARIA says single-line", facts([](ElementFacts& f) { f.ariaProperties = L"readonly=false;multiline=false"; }),
     false},
    {"ARIA says multi-line on a low field",
     [](World& t) {
       t.field->update([](FakeElementData& d) {
         d.rect = ScreenRect{200, 200, 700, 230};
         // Overrides the height rule, as the native style does above.
         d.facts->ariaProperties = L"multiline=true";
       });
     },
     true,
     false,
     {200, 200, 700, 230},
     {666, 200, 696, 230}},
    {"a Chrome edit without ARIA", facts([](ElementFacts& f) { f.frameworkId = L"Chrome"; }), false},
    {"lower than 40 logical pixels without other hints", fieldAt({200, 200, 700, 239}), false},
    {"a password box", facts([](ElementFacts& f) { f.isPassword = true; }), false},
    {"a disabled field", facts([](ElementFacts& f) { f.isEnabled = false; }), false},
    {"a read-only value", facts([](ElementFacts& f) {
       f.hasValuePattern = true;
       f.isReadOnly = true;
     }),
     false},
    {"a Document with neither pattern", facts([](ElementFacts& f) { f.controlType = kDocumentControlType; }), false},
    {"a Chrome Document without the Value pattern", facts([](ElementFacts& f) {
       f.controlType = kDocumentControlType;
       f.hasTextPattern = true;
       // Lower case here and "Chrome" in the row for edits, so the comparison has to ignore case.
       // The same Document without a framework name is accepted.
       f.frameworkId = L"chrome";
     }),
     false},
    {"a button, no browser engine", facts([](ElementFacts& f) { f.controlType = 50000; }), false},
    {"facts that cannot be read", [](World& t) { t.field->update([](FakeElementData& d) { d.facts.reset(); }); },
     false},
    {"an empty rectangle", fieldAt({300, 300, 300, 300}), false},
    {"off the window", fieldAt({1000, 800, 1400, 1000}), false},
    {"narrower than 64 logical pixels", fieldAt({200, 200, 263, 400}), false},
    {"no rectangle", [](World& t) { t.field->update([](FakeElementData& d) { d.rect.reset(); }); }, false},
    {"an element of the host", facts([](ElementFacts& f) { f.processId = kOwnProcess; }), false},
    {"the host in front", [](World& t) { t.desktop.foreground = kOwnWindow; }, false},
    {"no window in front", [](World& t) { t.desktop.foreground = 0; }, false},
    {"a minimised window", [](World& t) { t.desktop.windows[kTarget].minimised = true; }, false},
    {"an unreadable process", [](World& t) { t.desktop.processes[kTargetProcess].path.clear(); }, false},
    {"an elevated program", [](World& t) { t.desktop.processes[kTargetProcess].elevated = true; }, false},
    {"Photoshop", [](World& t) { t.desktop.processes[kTargetProcess].path = L"C:\\Adobe\\Photoshop.exe"; }, false},
    {"a window owned by Illustrator",
     [](World& t) {
       t.desktop.processes[kOtherProcess].path = L"C:\\Adobe\\Illustrator.exe";
       // The target's own program stays Notes; the owner's program alone causes the refusal.
       t.desktop.windows[kTarget].owner = kOther;
     },
     false},
    {"an excluded program", [](World& t) { t.shared.setScope(true, {L"notes.exe"}); }, false},
    {"another program excluded",
     [](World& t) { t.shared.setScope(true, {L"other.exe"}); },
     true,
     false,
     kTallField,
     {666, 466, 696, 496}},
    {"only selected programs, none selected", [](World& t) { t.shared.setScope(false, {}); }, false},
    {"only selected programs, this one selected",
     [](World& t) { t.shared.setScope(false, {L"notes.exe"}); },
     true,
     false,
     kTallField,
     {666, 466, 696, 496}},
    {"disabled", [](World& t) { t.shared.setEnabled(false); }, false},
    {"a browser without text elements: window mode",
     browserWithPane,
     true,
     true,
     {847, 601, 877, 631},
     {847, 601, 877, 631}},
    {"window mode at 150 %",
     [](World& t) {
       browserWithPane(t);
       // In window mode the button keeps its distance from the frame's bottom right corner: 23 and
       // 69 pixels at 100 %. Here it is 45 pixels wide, and the distances are 34 and 103.
       t.desktop.scale = 1.5;
     },
     true,
     true,
     {821, 552, 866, 597},
     {821, 552, 866, 597}},
    {"a browser window too small for window mode",
     [](World& t) {
       browserWithPane(t);
       // 359 pixels wide and still 600 high, so it is the width that rules window mode out.
       t.desktop.windows[kTarget].frame = {100, 100, 459, 700};
     },
     false},
    {"a browser with a Document elsewhere",
     [](World& t) {
       browserWithPane(t);
       // The Document carries no facts and could not get a button itself; its presence alone is
       // enough to prevent window mode.
       t.automation.setDescendants(kTarget, {{kDocumentControlType, t.automation.add(FakeElementData())}});
     },
     false},
    {"a browser whose focused Edit the desktop search finds",
     [](World& t) {
       browserWithPane(t);
       ElementFacts edit = editFacts();
       // The focus is reported on the pane, and this Edit turns up among the window's descendants.
       // It passes the same checks as a focused field and gets the ordinary corner position: 850 -
       // 4 = 846 and 250 - 4 = 246.
       edit.ariaProperties = L"multiline=true";
       t.automation.setDescendants(
           kTarget, {{kEditControlType, t.automation.add(textField(edit, ScreenRect{150, 150, 850, 250}))}});
     },
     true,
     false,
     {150, 150, 850, 250},
     {816, 216, 846, 246}},
};

// gtest names the rows by index, so the checks print `what` to tell which one failed.
INSTANTIATE_TEST_SUITE_P(Cases, EvaluationTable, testing::ValuesIn(kEvaluationCases));

TEST_F(Tracker, WithoutUiAutomationNothingShowsAndACaptureRequestNeedsTheClipboard) {
  // A second tracker on the same fakes, with no automation; the fixture's own tracker stays idle
  // in this test.
  FieldTracker blind(shared, desktop, nullptr, port);
  blind.evaluate();
  EXPECT_FALSE(blind.animation().shown);
  blind.onCaptureRequest(kTarget);
  // The request is answered even though nothing could be read, so whoever asked learns that the
  // text has to come from elsewhere.
  ASSERT_EQ(port.reports.size(), 1u);
  EXPECT_EQ(port.reports[0].kind, TrackerReport::needsCopy);
}

TEST_F(Tracker, MovingToAnotherTextAreaOfTheSameWindowMovesTheButtonWithoutHiding) {
  tracker.evaluate();
  ASSERT_TRUE(port.visible);
  auto second = automation.add(textField(editFacts(), ScreenRect{200, 520, 700, 690}));
  automation.setFocused(second);
  tracker.onWinEvent(FieldTracker::Event::other);
  // An event does not evaluate by itself. It starts this timer, and the evaluation happens when
  // the timer fires.
  EXPECT_TRUE(port.running(kEvaluateTimer));
  tracker.onTimer(kEvaluateTimer);
  EXPECT_TRUE(port.visible);
  EXPECT_FALSE(port.running(kDelayedHideTimer));
  EXPECT_EQ(port.placed, (ScreenRect{666, 656, 696, 686}));
  EXPECT_EQ(port.announcements, 1) << "it never became visible a second time";

  // A focused element that does not qualify in the same window: a delayed
  // hide, which the next field cancels.
  auto button = automation.add(textField(editFacts(), ScreenRect{200, 200, 260, 220}));
  automation.setFocused(button);
  tracker.evaluate();
  EXPECT_TRUE(port.running(kDelayedHideTimer));
  // The shared rectangles are cleared at once, although the button itself is still waiting to be
  // hidden.
  EXPECT_FALSE(tracked());
  automation.setFocused(field);
  tracker.evaluate();
  EXPECT_FALSE(port.running(kDelayedHideTimer));
  EXPECT_TRUE(tracked());
}

TEST_F(Tracker, AClickReportsTheFieldAndKeepsTheButtonAwayForFiveSecondsInThatWindow) {
  field->update([](FakeElementData& d) {
    // A selection of blanks counts as none, so the report takes the document, with its object
    // replacement character removed.
    d.selection = std::vector<std::wstring>{L"  "};
    d.document = L"Dear team,\xFFFC the text";
  });
  tracker.evaluate();
  tracker.onMouseMove();
  tracker.onButtonDown();
  EXPECT_TRUE(port.captured);
  // True means the release happened over the button; together with the press before it, that makes
  // a click.
  tracker.onButtonUp(true);
  ASSERT_EQ(port.reports.size(), 1u);
  const TrackerReport& report = port.reports[0];
  EXPECT_EQ(report.kind, TrackerReport::textRead);
  EXPECT_FALSE(report.isSelection);
  EXPECT_EQ(report.text, L"Dear team, the text");
  EXPECT_FALSE(report.isShortcutReply);
  EXPECT_FALSE(report.preferAbove);
  EXPECT_EQ(report.window, kTarget);
  EXPECT_EQ(report.executable, L"Notes.exe");
  EXPECT_EQ(report.name, L"Notes");
  EXPECT_EQ(report.field, kTallField);
  EXPECT_EQ(report.button, (ScreenRect{666, 466, 696, 496}));
  EXPECT_FALSE(port.visible) << "hidden at once";
  EXPECT_FALSE(port.captured);

  desktop.clock += 4000;
  tracker.evaluate();
  EXPECT_FALSE(port.visible) << "the same field within 5 s";
  // 4000 + 1001 puts the clock 5001 ms after the click, just past the five seconds.
  desktop.clock += 1001;
  tracker.evaluate();
  EXPECT_TRUE(port.visible) << "after 5 s";

  tracker.onButtonDown();
  tracker.onButtonUp(true);
  ASSERT_EQ(port.reports.size(), 2u);
  // The clock has not moved since the second click, so it is the change of foreground window that
  // lifts the block.
  tracker.onWinEvent(FieldTracker::Event::foregroundChanged);
  tracker.onTimer(kEvaluateTimer);
  EXPECT_TRUE(port.visible) << "switching to another program and back";
}

TEST_F(Tracker, APressReleasedOutsideOrDuringTheFadeDoesNotClick) {
  tracker.evaluate();
  tracker.onButtonDown();
  // Ends the press without a click, which is why the release inside that follows has nothing to
  // complete.
  tracker.onButtonUp(false);
  EXPECT_TRUE(port.reports.empty());
  tracker.onButtonUp(true);
  EXPECT_TRUE(port.reports.empty()) << "not pressed any more";

  desktop.foreground = kOther;
  automation.setFocused(nullptr);
  // The window in front has changed, so the button starts fading without the delay used within one
  // window. It counts as shown until the fade ends, but takes no press.
  tracker.evaluate();
  ASSERT_TRUE(tracker.animation().shown) << "fading";
  tracker.onButtonDown();
  EXPECT_FALSE(tracker.animation().pressed);
  tracker.onButtonUp(true);
  EXPECT_TRUE(port.reports.empty());
}

TEST_F(Tracker, ARefusedPostLeavesNothingBehind) {
  field->update([](FakeElementData& d) { d.value = L"secret draft"; });
  tracker.evaluate();
  port.refusePosts = true;
  tracker.onButtonDown();
  tracker.onButtonUp(true);
  EXPECT_TRUE(port.reports.empty());
  // The button hides whether or not the report could be posted.
  EXPECT_FALSE(port.visible);
}

TEST_F(Tracker, ACaptureRequestReadsTheFocusedFieldOfTheWindowInFront) {
  field->update([](FakeElementData& d) {
    // The ranges are joined with nothing in between; the space in the result comes from the first
    // one.
    d.selection = std::vector<std::wstring>{L"selected ", L"twice"};
    d.rect = ScreenRect{200, 200, 700, 230};  // single-line by its height: the shortcut reads it anyway
  });
  // No evaluate() came before: a capture request looks up the focused field itself.
  tracker.onCaptureRequest(kTarget);
  ASSERT_EQ(port.reports.size(), 1u);
  TrackerReport report = port.reports[0];
  EXPECT_TRUE(report.isShortcutReply);
  EXPECT_EQ(report.kind, TrackerReport::textRead);
  EXPECT_TRUE(report.isSelection);
  EXPECT_EQ(report.text, L"selected twice");
  EXPECT_EQ(report.field, (ScreenRect{200, 200, 700, 230}));
  EXPECT_EQ(report.button, (ScreenRect{666, 200, 696, 230}));
  EXPECT_TRUE(report.executable.empty()) << "only a click names the program";

  // Another window than the one in front, and a password box.
  tracker.onCaptureRequest(kOther);
  field->update([](FakeElementData& d) { d.facts->isPassword = true; });
  tracker.onCaptureRequest(kTarget);
  // Both refused requests are answered too, with no text and no rectangle. Index 0 is the
  // successful one above.
  ASSERT_EQ(port.reports.size(), 3u);
  for (int i : {1, 2}) {
    EXPECT_EQ(port.reports[i].kind, TrackerReport::needsCopy) << i;
    EXPECT_TRUE(port.reports[i].field.empty()) << i;
    EXPECT_TRUE(port.reports[i].text.empty()) << i;
  }
  EXPECT_FALSE(port.visible) << "a capture request shows nothing";
}

TEST_F(Tracker, FollowingMovesTheButtonWithTheFieldAndHidesWhenItLosesTheFocus) {
  tracker.evaluate();
  field->update([](FakeElementData& d) { d.rect = ScreenRect{220, 220, 720, 520}; });
  // Each tick reads the rectangle again: the field moved by 20 both ways, so the button goes from
  // 666, 466 to 686, 486.
  tracker.onTimer(kFollowTimer);
  EXPECT_EQ(port.placed, (ScreenRect{686, 486, 716, 516}));
  ScreenRect fieldRect;
  ASSERT_TRUE(tracked(&fieldRect));
  EXPECT_EQ(fieldRect, (ScreenRect{220, 220, 720, 520}));

  // Unknown rather than false. Counting it as focused keeps one failed query from making the
  // button flicker.
  field->update([](FakeElementData& d) { d.keyboardFocus.reset(); });
  tracker.onTimer(kFollowTimer);
  EXPECT_TRUE(tracker.animation().shown) << "a failed focus query counts as focused";

  automation.setFocused(nullptr);
  field->update([](FakeElementData& d) { d.keyboardFocus = false; });
  tracker.onTimer(kFollowTimer);
  EXPECT_FALSE(tracked());
  // Still the same window: the hide waits, in case another field follows.
  ASSERT_TRUE(port.running(kDelayedHideTimer));
  // The fade has not begun: while the delay runs, the button stays at full opacity.
  EXPECT_EQ(tracker.animation().targetOpacity, 255);
  tracker.onTimer(kDelayedHideTimer);
  EXPECT_EQ(tracker.animation().targetOpacity, 0) << "fading out";
  runAnimation(200);
  EXPECT_FALSE(port.visible);
  // The timer has to end with the fade, or frames would go on being asked for behind a hidden
  // window.
  EXPECT_FALSE(port.running(kAnimationTimer));
}

TEST_F(Tracker, EventsThatMoveWindowsHideTheButtonAtOnceAndOthersEvaluateOnce) {
  tracker.evaluate();
  tracker.onWinEvent(FieldTracker::Event::stopShowing);
  // Already true when the event returns; no evaluation timer has to fire first.
  EXPECT_FALSE(tracked());
  EXPECT_EQ(tracker.animation().targetOpacity, 0);
  EXPECT_FALSE(port.running(kFollowTimer));
}

TEST_F(Tracker, WindowModeFollowsTheWindowAndReportsThatThePopupPrefersAbove) {
  browserWithPane(*this);
  tracker.evaluate();
  ASSERT_TRUE(tracker.windowMode());
  EXPECT_EQ(automation.textElementQueries(), 1);
  desktop.windows[kTarget].frame = {0, 0, 800, 600};
  tracker.onTimer(kFollowTimer);
  // Same distances as in the table: 800 - 23 = 777 and 600 - 69 = 531.
  EXPECT_EQ(port.placed, (ScreenRect{747, 501, 777, 531}));
  // The answer about text elements is reused for 3 s.
  tracker.evaluate();
  EXPECT_EQ(automation.textElementQueries(), 1);
  // An answer exactly 3000 ms old is no longer used, so the next evaluation asks again.
  desktop.clock += 3000;
  tracker.evaluate();
  EXPECT_EQ(automation.textElementQueries(), 2);

  tracker.onButtonDown();
  tracker.onButtonUp(true);
  ASSERT_EQ(port.reports.size(), 1u);
  EXPECT_TRUE(port.reports[0].preferAbove);
  EXPECT_EQ(port.reports[0].kind, TrackerReport::needsCopy);
  // Window mode has no field rectangle of its own, so the button's stands in for it, and with no
  // text to read the kind is needsCopy.
  EXPECT_EQ(port.reports[0].field, (ScreenRect{747, 501, 777, 531}));
}

TEST_F(Tracker, TheIdentityOfAProcessIsReadOnce) {
  tracker.evaluate();
  // Counted after the first evaluation, so the test does not depend on how many reads that one
  // takes.
  int reads = desktop.imagePathReads;
  tracker.evaluate();
  tracker.evaluate();
  EXPECT_EQ(desktop.imagePathReads, reads);
}

// ------------------------------------------------------------ text

TEST(ElementText, TakesTheSelectionElseTheWholeTextElseTheValue) {
  FakeAutomation automation;
  struct Case {
    const char* what;
    FakeElementData data;
    int kind;
    bool isSelection;
    std::wstring text;
  };
  // Five units over the limit; the row below expects exactly the first kMaxFieldText of them.
  const std::wstring tooLong(kMaxFieldText + 5, L'x');
  using Ranges = std::vector<std::wstring>;
  // Blank text is reported as fieldEmpty but passed on unchanged. The literal with two replacement
  // characters is split because a hex escape takes in all hex digits that follow, and the letter b
  // is one.
  const Case cases[] = {
      {"selection", withText(Ranges{L"a ", L"b"}, L"whole"), TrackerReport::textRead, true, L"a b"},
      {"blank selection: the whole text", withText(Ranges{L" \t", L"\xFFFC"}, L"whole"), TrackerReport::textRead, false,
       L"whole"},
      {"no selection, blank document", withText(Ranges{}, L" \n "), TrackerReport::fieldEmpty, false, L" \n "},
      {"object replacements go",
       withText(Ranges{L"a\xFFFC"
                       L"b\xFFFC"},
                L""),
       TrackerReport::textRead, true, L"ab"},
      {"value", withValue(L"the value"), TrackerReport::textRead, false, L"the value"},
      {"blank value", withValue(L"   "), TrackerReport::fieldEmpty, false, L"   "},
      {"cut to 20001 units", withValue(tooLong), TrackerReport::textRead, false, tooLong.substr(0, kMaxFieldText)},
      {"neither", FakeElementData(), TrackerReport::needsCopy, false, L""},
  };
  for (const Case& c : cases) {
    auto element = automation.add(c.data);
    // New for each row, since the "neither" row expects the default text and flag to be left as
    // they were.
    TrackerReport report;
    readElementText(*element, report);
    EXPECT_EQ(report.kind, c.kind) << c.what;
    EXPECT_EQ(report.isSelection, c.isSelection) << c.what;
    EXPECT_EQ(report.text, c.text) << c.what;
  }
}

// ------------------------------------------------------------ look

TEST_F(Tracker, SubtleFadesInWithin110MsGrowsOver260MsThenStops) {
  tracker.evaluate();
  // The first paint happens at the very start of the fade, fully transparent, before any frame has
  // passed.
  ASSERT_EQ(port.paints.size(), 1u);
  EXPECT_EQ(port.paints[0].opacity, 0);
  EXPECT_EQ(port.paints[0].frame.appear, 0);
  EXPECT_EQ(port.paints[0].frame.side, 30);
  // The first frame at or after 110 ms.
  runAnimation(120);
  EXPECT_EQ(port.paints.back().opacity, 255);
  EXPECT_LT(port.paints.back().frame.appear, 1);
  // Eleven more frames bring the clock to 285 ms. The 18th frame overall, at 270 ms, is the first
  // past 260, and growth ends there.
  runAnimation(165);
  EXPECT_EQ(port.paints.back().frame.appear, 1);
  EXPECT_FALSE(port.running(kAnimationTimer)) << "settled";
}

TEST_F(Tracker, HoverAndPressEaseTowardTheirGoals) {
  tracker.evaluate();
  // Lets the button settle first, so that the timer checks below are about hover alone.
  runAnimation(300);
  tracker.onMouseMove();
  EXPECT_EQ(port.leaveRequests, 1);
  runAnimation(60);
  EXPECT_NEAR(port.paints.back().frame.hover, 0.5, 0.01);
  // 60 ms took hover halfway; at 135 ms it has to be exactly 1, because the timer stops once every
  // value has reached its goal.
  runAnimation(75);
  EXPECT_EQ(port.paints.back().frame.hover, 1);
  EXPECT_FALSE(port.running(kAnimationTimer));
  tracker.onButtonDown();
  runAnimation(75);
  EXPECT_EQ(port.paints.back().frame.press, 1);
  // Leaving takes the pressed look back as well, even though the mouse button was never released.
  tracker.onMouseLeave();
  runAnimation(150);
  EXPECT_EQ(port.paints.back().frame.hover, 0);
  EXPECT_EQ(port.paints.back().frame.press, 0);
}

TEST_F(Tracker, AnimationOffShowsAndHidesAtOnceAndIgnoresHover) {
  shared.setStyle({0x10, 0x20, 0x30, 2, 0});
  // setStyle() changes the shared value; this call is the tracker's cue to take it over.
  tracker.onStyleChanged();
  tracker.evaluate();
  // A single paint that is already final: with animation off there is no transparent first frame.
  ASSERT_EQ(port.paints.size(), 1u);
  EXPECT_EQ(port.paints[0].opacity, 255);
  EXPECT_EQ(port.paints[0].frame.appear, 1);
  EXPECT_EQ(port.paints[0].frame.style, (ButtonStyle{0x10, 0x20, 0x30, 2, 0}));
  EXPECT_FALSE(port.running(kAnimationTimer));
  tracker.onMouseMove();
  EXPECT_EQ(port.paints.back().frame.hover, 0);
  EXPECT_FALSE(port.running(kAnimationTimer));
  desktop.foreground = kOther;
  automation.setFocused(nullptr);
  tracker.evaluate();
  EXPECT_FALSE(port.visible) << "hidden at once";
}

TEST_F(Tracker, LivelyKeepsFramesComingUntilTheGlowHasPulsed) {
  shared.setStyle({0x02, 0xB0, 0x26, 0, 2});
  tracker.onStyleChanged();
  tracker.evaluate();
  // Rounds up to 67 frames, 1005 ms. Fading and growing are long over by then, so it is the glow
  // that keeps the timer running.
  runAnimation(1000);
  EXPECT_TRUE(port.running(kAnimationTimer));
  // 48 more frames bring the clock to 1725 ms, after the last pulse.
  runAnimation(720);
  EXPECT_FALSE(port.running(kAnimationTimer));
}

TEST_F(Tracker, AStyleChangeRepaintsAShownButton) {
  tracker.evaluate();
  runAnimation(300);
  // Taken after the timer has stopped, so the one extra paint can only come from the style change.
  std::size_t paints = port.paints.size();
  shared.setStyle({0xFF, 0, 0, 3, 1});
  tracker.onStyleChanged();
  ASSERT_EQ(port.paints.size(), paints + 1);
  EXPECT_EQ(port.paints.back().frame.style.icon, 3);
}

}  // namespace
}  // namespace sorvane
