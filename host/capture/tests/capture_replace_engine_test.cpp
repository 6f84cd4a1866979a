// The capture-and-replace engine's step table over the recording desktop,
// tick by tick on virtual time.

#include "host/capture/capture_replace_engine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/standard_codec.h"
#include "host/capture/testing/recording_desktop_input.h"

namespace sorvane {
namespace {

using namespace capture_testing;
using namespace std::chrono_literals;

// Window ids here are non-zero because 0 stands for no window in front, which is what one of the
// refusal cases sets. The process ids differ so that own-process, elevation and scope rules can
// apply to one program and leave the others alone.
constexpr WindowId kTargetWindow = 100;
constexpr WindowId kOtherWindow = 200;
constexpr WindowId kMainWindow = 300;
constexpr ProcessId kTargetProcess = 10;
constexpr ProcessId kOtherProcess = 20;
constexpr ProcessId kOwnProcess = 30;
constexpr std::uint32_t kShortcutKey = 0x78;  // F9
const DesktopApp kTargetApp{"Editor.exe", "Editor"};
// Both formats are savable, so a test can compare the whole clipboard with this list after a
// restore. Equality covers order, bytes and the HTML entry, not just the text.
const std::vector<FakeFormat> kUsersClipboard{{kTextFormat, "the user's own text", true},
                                              {kHtmlFormat, "<b>bold</b>", true}};

// Owns its strings and its app, because refuseShortcut receives a view and a pointer that need not
// outlive the call. An empty app means the engine passed null, and window 0 means it named none.
struct Refusal {
  std::string status;
  std::optional<DesktopApp> app;
  WindowId window;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// The engine with the recording desktop, a field tracker that follows no
// field, and an owner that records what it was asked.
class Engine : public testing::Test, public CaptureReplaceEngine::Owner, public FieldAccess {
 public:
  // All setup happens in this constructor and not in SetUp, because the Fresh structs in the tests
  // below are built by hand and googletest calls SetUp only on tests it runs itself. The default
  // tick start is an ordinary value; the wrap test passes one close to the 32-bit limit.
  explicit Engine(std::uint32_t tickStart = 1000) : desktop(loop, tickStart) {
    FakeProgram& target = desktop.addProgram(kTargetWindow, kTargetProcess, kTargetApp);
    target.text = "Hello brave new world";
    // Byte offsets with an exclusive end: 6 is the "b" of "brave" and 15 is one past the "w" of
    // "new", so the selected text is "brave new".
    target.selectionStart = 6;
    target.selectionEnd = 15;
    desktop.addProgram(kOtherWindow, kOtherProcess, {"other.exe", "Other"});
    desktop.addProgram(kMainWindow, kOwnProcess, {"sorvane.exe", "Sorvane"});
    desktop.setOwnProcess(kOwnProcess);
    desktop.setForeground(kTargetWindow);
    desktop.userCopies(kUsersClipboard);
    engine.setShortcutKey(kShortcutKey);
  }

  // The lookup uses at(), so it throws once the target's window has been closed. Tests that close
  // it must not call this afterwards.
  FakeProgram& target() { return desktop.program(kTargetWindow); }

  // The shortcut is pressed in the target; the user lets go of it after
  // `releasedAfter`.
  void pressShortcut(Millis releasedAfter = 0ms) {
    // The keys go down before the engine hears of the press, so it finds them held from its first
    // look, as with a real shortcut.
    desktop.press(kControlKey);
    desktop.press(kShiftKey);
    desktop.press(kShortcutKey);
    engine.onShortcutPressed();
    // With 0ms the keys are up again before the loop has run, so the first tick at 15 ms already
    // finds them free. Otherwise the release is queued on the loop and the engine has to wait
    // through ticks for it.
    if (releasedAfter == 0ms) {
      desktop.release(kControlKey);
      desktop.release(kShiftKey);
      desktop.release(kShortcutKey);
    } else {
      desktop.releaseAllAfter(releasedAfter);
    }
  }

  // Runs the loop until the engine is idle again, at most 10 s.
  bool runToIdle() {
    // Both conditions matter: an engine that reports idle but leaves its timer running counts as a
    // failure. If both already hold, as after a refusal or an immediate answer, no virtual time is
    // needed.
    return loop.runUntil([&] { return engine.step() == EngineStep::idle && !desktop.ticking(); }, 10s);
  }

  // Builds the exact map the popup is expected to get for the target, with its name fixed to
  // "Editor". The defaults describe a capture that began with the shortcut; reads that began with
  // the field button pass "button".
  EncodableMap request(const char* status, bool selection, bool selectedAll, const char* text = nullptr,
                       const char* via = "shortcut") const {
    EncodableMap map{
        {EncodableValue("status"), EncodableValue(status)},
        {EncodableValue("selection"), EncodableValue(selection)},
        {EncodableValue("appName"), EncodableValue("Editor")},
        {EncodableValue("via"), EncodableValue(via)},
        {EncodableValue("selectedAll"), EncodableValue(selectedAll)},
    };
    // Without text the key is left out altogether, so a request that carried an empty or null text
    // entry would not compare equal.
    if (text) map.emplace(EncodableValue("text"), EncodableValue(text));
    return map;
  }

  // A reply object whose answer lands in `out`.
  static std::unique_ptr<MethodResultSink> replyInto(std::optional<MethodResult>& out) {
    // The sink keeps a reference to `out`, so the optional has to outlive it. An empty optional
    // means no answer yet. The bytes are decoded as a caller would decode them, and an envelope
    // that does not decode becomes the error "decode", which matches no expected result.
    return std::make_unique<MethodResultSink>([&out](std::vector<std::uint8_t> bytes) {
      DecodeResult<MethodResult> decoded = decodeEnvelope(bytes);
      out = decoded ? *decoded : MethodResult::error("decode");
    });
  }
  static MethodResult result(bool ok, const char* error = nullptr) {
    return MethodResult::success(resultMap(ok, error));
  }

  // Owner.
  Scope scopeOf(const DesktopApp& app) override {
    // Only other.exe follows the otherScope switch. The target and the programs a test adds are
    // allowed, so a refusal of one of those has to come from another rule.
    if (app.executable == "other.exe") return otherScope;
    return Scope::allowed;
  }
  void refuseShortcut(std::string_view status, const DesktopApp* app, WindowId window) override {
    refusals.push_back({std::string(status), app ? std::optional(*app) : std::nullopt, window});
  }
  void ensurePopupRunning() override { ++popupStarts; }
  // Appends to two lists in step, so opens[i] belongs to openTargets[i]. A test that clears only
  // opens gives up that pairing from then on.
  void openPopup(PopupRequest& open) override {
    opens.push_back(open.request);
    openTargets.push_back(open.target);
  }
  // Only records the call. It does not move the desktop's foreground, so a test that needs another
  // window in front has to set that itself.
  void hidePopupAndFocus(WindowId window) override { hiddenFor.push_back(window); }
  void showPopupAgain() override { ++popupShownAgain; }
  void bringMainWindowForward() override { ++mainBroughtForward; }

  // FieldAccess: the tracker follows no field and never reads one.
  FieldPlacement placementFor(WindowId) override { return {{10, 20, 30, 40}, {10, 20, 30, 40}, false}; }
  // Returning false makes the engine go straight to its own Ctrl+C. Returning true means the
  // tracker will answer, and the engine then stays idle until the test calls onFieldRead.
  bool requestCapture(WindowId window) override {
    captureRequests.push_back(window);
    return trackerReads;
  }

  // The order of these three members is needed: the desktop holds a reference to the loop and the
  // engine one to the desktop, so each is built after what it uses and destroyed before it. The
  // recording members below are not yet built while the engine's constructor runs, so that
  // constructor must not call back into the owner.
  TestLoop loop;
  RecordingDesktopInput desktop;
  CaptureReplaceEngine engine{desktop, *this, *this};

  Scope otherScope = Scope::allowed;
  bool trackerReads = false;
  std::vector<Refusal> refusals;
  int popupStarts = 0;
  std::vector<EncodableMap> opens;
  std::vector<WindowId> openTargets;
  std::vector<WindowId> hiddenFor;
  std::vector<WindowId> captureRequests;
  int popupShownAgain = 0;
  int mainBroughtForward = 0;
};

// ---------------------------------------------------------------- capture

struct CaptureCase {
  const char* what;
  // Runs before the press, on the fixture the case uses, and so can change the target, the
  // clipboard holder or the clipboard manager at time zero.
  std::function<void(Engine&, RecordingDesktopInput&, FakeProgram&)> arrange;
  Millis releasedAfter;
  // A plain function pointer, so the lambdas in the table cannot capture. They receive the fixture
  // because request() is a member of it.
  EncodableMap (*expected)(const Engine&);
  // The chords in order with the time each was sent, from the press.
  std::vector<std::pair<Chord, Millis>> chords;
  // The user's clipboard is as it was afterwards.
  bool clipboardKept = true;
};

// Runs one capture case from press to idle and checks the popup request, the chord times, their
// receiver and the clipboard. It expects an engine that has done nothing yet, since it requires
// exactly one opened popup and compares the desktop's whole chord record.
class CaptureSteps : public Engine {
 public:
  void run(const CaptureCase& c) {
    c.arrange(*this, desktop, target());
    Millis start = desktop.now();
    pressShortcut(c.releasedAfter);
    // A failed ASSERT leaves only this function, so the table's loop goes on with the next case.
    // It also guards the indexing of opens below.
    ASSERT_TRUE(runToIdle()) << c.what;
    ASSERT_EQ(opens.size(), 1u) << c.what;
    EXPECT_EQ(opens[0], c.expected(*this)) << c.what;
    EXPECT_EQ(openTargets[0], kTargetWindow) << c.what;
    std::vector<std::pair<Chord, Millis>> sent;
    // Times are taken from the press, so the table does not depend on where the loop's clock
    // stood.
    for (const SentChord& chord : desktop.chords()) sent.emplace_back(chord.chord, chord.at - start);
    EXPECT_EQ(sent, c.chords) << c.what;
    for (const SentChord& chord : desktop.chords()) EXPECT_EQ(chord.receiver, kTargetWindow) << c.what;
    // False skips the check; it does not claim that the clipboard changed.
    if (c.clipboardKept) {
      // Also once the clipboard manager, if any, is done with it.
      loop.advance(100ms);
      EXPECT_EQ(desktop.clipboard(), kUsersClipboard) << c.what;
    }
  }
};

using Arrange = std::function<void(Engine&, RecordingDesktopInput&, FakeProgram&)>;
const Arrange nothing = [](Engine&, RecordingDesktopInput&, FakeProgram&) {};

// Worked times: the copy goes at 15 ms, and 400 ms later is 415, so Ctrl+A goes on the tick at
// 420. 80 ms after that is 500, so the second copy goes at 510. With keys held to the 1500 ms
// limit the same waits give 1900 and 1985, hence 1905 and 1995. The first wait also separates the
// slow targets: a delay of 350 ms lands at 365, before 415, while 450 ms lands at 465, after
// Ctrl+A.
TEST_F(CaptureSteps, FollowTheStepTableTickByTick) {
  // Ticks come every 15 ms from the press; each wait ends on the first tick
  // at or after it.
  const CaptureCase cases[] = {
      {"the selection, copied at the first tick",
       nothing,
       0ms,
       [](const Engine& e) { return e.request("captured", true, false, "brave new"); },
       {{Chord::copy, 15ms}}},
      {"held modifiers released late: the copy waits for them",
       nothing,
       600ms,
       [](const Engine& e) { return e.request("captured", true, false, "brave new"); },
       {{Chord::copy, 600ms}}},
      {"keys held past 1500 ms: the copy goes anyway",
       nothing,
       5000ms,
       [](const Engine& e) { return e.request("captured", true, false, "brave new"); },
       {{Chord::copy, 1500ms}}},
      {"nothing selected: Ctrl+A after 400 ms, Ctrl+C 80 ms later",
       [](Engine&, RecordingDesktopInput&, FakeProgram& t) { t.selectionStart = t.selectionEnd = 3; },
       0ms,
       [](const Engine& e) { return e.request("captured", false, true, "Hello brave new world"); },
       {{Chord::copy, 15ms}, {Chord::selectAll, 420ms}, {Chord::copy, 510ms}}},
      {"an empty field: empty 1000 ms after the second copy",
       [](Engine&, RecordingDesktopInput&, FakeProgram& t) {
         // The offsets must be reset along with the text. With the text empty and the start still
         // 6, selectedText() would ask substr for a position past the end, which throws.
         t.text.clear();
         t.selectionStart = t.selectionEnd = 0;
       },
       0ms,
       [](const Engine& e) { return e.request("empty", false, true); },
       {{Chord::copy, 15ms}, {Chord::selectAll, 420ms}, {Chord::copy, 510ms}}},
      {"a copy that never changes the clipboard",
       [](Engine&, RecordingDesktopInput&, FakeProgram& t) { t.copies = false; },
       0ms,
       [](const Engine& e) { return e.request("empty", false, true); },
       {{Chord::copy, 15ms}, {Chord::selectAll, 420ms}, {Chord::copy, 510ms}}},
      {"an image copied",
       [](Engine&, RecordingDesktopInput&, FakeProgram& t) { t.copiesImage = true; },
       0ms,
       [](const Engine& e) { return e.request("notText", true, false); },
       {{Chord::copy, 15ms}}},
      {"a slow target whose copy lands within the first wait",
       [](Engine&, RecordingDesktopInput&, FakeProgram& t) { t.copyDelay = 350ms; },
       0ms,
       [](const Engine& e) { return e.request("captured", true, false, "brave new"); },
       {{Chord::copy, 15ms}}},
      // The copy lands while Ctrl+A is under way: the second copy's wait
      // starts from the sequence number it left, so the whole field is read.
      {"a slow target whose copy lands after the first wait",
       [](Engine&, RecordingDesktopInput&, FakeProgram& t) { t.copyDelay = 450ms; },
       0ms,
       [](const Engine& e) { return e.request("captured", false, true, "Hello brave new world"); },
       {{Chord::copy, 15ms}, {Chord::selectAll, 420ms}, {Chord::copy, 510ms}}},
      {"another program holds the clipboard while it is saved",
       [](Engine&, RecordingDesktopInput& d, FakeProgram&) { d.holdClipboardFor(3s); },
       0ms,
       [](const Engine& e) { return e.request("clipboard", true, false); },
       {},
       false},
      {"another program lets go of the clipboard within the patient open",
       [](Engine&, RecordingDesktopInput& d, FakeProgram&) { d.holdClipboardFor(20ms); },
       0ms,
       [](const Engine& e) { return e.request("captured", true, false, "brave new"); },
       {{Chord::copy, 15ms}}},
      {"a clipboard manager reads the copy right after it lands",
       [](Engine&, RecordingDesktopInput& d, FakeProgram&) {
         // The copy lands at 15 + 13 = 28 ms and the manager holds the clipboard from 29 to 69 ms.
         // The tick at 30 ms, the first after the change, therefore meets a clipboard that is
         // held, and the capture must still end with the text.
         d.setClipboardManager(FakeClipboardManager{1ms, 40ms, false, true});
       },
       0ms,
       [](const Engine& e) { return e.request("captured", true, false, "brave new"); },
       {{Chord::copy, 15ms}}},
      {"a clipboard manager re-owns the copy right after it lands",
       [](Engine&, RecordingDesktopInput& d, FakeProgram&) {
         // The manager holds from 29 to 39 ms and then sets the same content again, so the
         // sequence number moves a second time after the copy. The capture must still read the
         // copied text and put the user's clipboard back.
         d.setClipboardManager(FakeClipboardManager{1ms, 10ms, true, true});
       },
       0ms,
       [](const Engine& e) { return e.request("captured", true, false, "brave new"); },
       {{Chord::copy, 15ms}}},
      {"a clipboard manager holds the copy past 1000 ms",
       [](Engine&, RecordingDesktopInput& d, FakeProgram&) {
         // Held from 29 to 1229 ms, which is beyond 1015 ms, 1000 ms after the copy was sent. The
         // request then says "clipboard" and carries no text.
         d.setClipboardManager(FakeClipboardManager{1ms, 1200ms, false, true});
       },
       0ms,
       [](const Engine& e) { return e.request("clipboard", true, false); },
       {{Chord::copy, 15ms}},
       false},
      {"a chord sent while Shift is still held by the user",
       [](Engine&, RecordingDesktopInput&, FakeProgram& t) { t.ignoresChordsWithOtherModifiers = true; },
       5000ms,
       [](const Engine& e) { return e.request("empty", false, true); },
       {{Chord::copy, 1500ms}, {Chord::selectAll, 1905ms}, {Chord::copy, 1995ms}}},
  };
  // The derived struct is needed because TestBody is pure virtual in googletest's base class. Each
  // one starts its loop at zero with no chords recorded; the outer fixture's own engine is not
  // used.
  for (const CaptureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case on a fresh engine and desktop.
    struct Fresh : CaptureSteps {
      void TestBody() override {}
    } fresh;
    fresh.run(c);
  }
}

// Follows the restore format by format. The capture itself replaces the clipboard with "brave
// new", so what is found at the end can only have come from the saved copy.
TEST_F(Engine, CaptureRestoresOnlyTheFormatsThatCanBePutBack) {
  // An image handle and a delay-rendered format that is never rendered
  // cannot be saved; rich text and HTML come back in their order.
  desktop.userCopies({{kRichTextFormat, "{\\rtf1 hi}", true},
                      {kImageFormat, "handle", false},
                      {kHtmlFormat, "<i>hi</i>", true},
                      {0xC200, "", false},
                      {kTextFormat, "hi", true}});
  pressShortcut();
  ASSERT_TRUE(runToIdle());
  EXPECT_EQ(opens.at(0), request("captured", true, false, "brave new"));
  // Comparing the whole list shows that the two unsavable formats are left out, not put back
  // empty, and that the other three keep their relative order.
  EXPECT_EQ(desktop.clipboard(),
            (std::vector<FakeFormat>{
                {kRichTextFormat, "{\\rtf1 hi}", true}, {kHtmlFormat, "<i>hi</i>", true}, {kTextFormat, "hi", true}}));
  EXPECT_TRUE(desktop.markedPrivate()) << "the restored content stays out of the clipboard history";
}

// Moves the foreground away at two points of a capture. In the first case the keys stay down until
// 500 ms, so at 100 ms nothing has been sent. In the second they are up at once, and 450 ms falls
// between Ctrl+A at 420 and the copy due at 510.
TEST_F(Engine, FocusLostBetweenStepsEndsTheCaptureWithoutKeysToTheOtherWindow) {
  struct Case {
    const char* what;
    Millis switchAt;
    std::vector<Chord> chordsToTarget;
  };
  const Case cases[] = {
      {"while the keys are held", 100ms, {}},
      // Nothing selected: Ctrl+A went at 420 ms, Ctrl+C would go at 510 ms.
      {"between Ctrl+A and its Ctrl+C", 450ms, {Chord::copy, Chord::selectAll}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Fresh : Engine {
      void TestBody() override {}
    } e;
    // An empty selection makes the first copy yield nothing, which is what takes the second case
    // on to Ctrl+A.
    e.target().selectionStart = e.target().selectionEnd = 0;
    // The switch time doubles as the mark of the held-keys case: a new row with any time other
    // than 100ms has its keys released at once.
    e.pressShortcut(c.switchAt == 100ms ? 500ms : 0ms);
    e.loop.advance(c.switchAt);
    e.desktop.setForeground(kOtherWindow);
    ASSERT_TRUE(e.runToIdle());
    // The request has the same flags in both cases: selectedAll stays false even where Ctrl+A had
    // already been sent.
    EXPECT_EQ(e.opens.at(0), e.request("focusChanged", true, false));
    EXPECT_EQ(e.desktop.chordsTo(kTargetWindow), c.chordsToTarget);
    EXPECT_TRUE(e.desktop.chordsTo(kOtherWindow).empty());
    EXPECT_EQ(e.desktop.clipboard(), kUsersClipboard);
  }
}

TEST_F(Engine, TheTickCountWrappingDuringAStepChangesNoWait) {
  struct Wrapping : Engine {
    // 0xFFFFFF00 is 256 below the wrap, so the count passes zero at 256 ms, inside the 400 ms wait
    // that begins at 15 ms. A deadline stored as a sum would wrap to 159, and a plain comparison
    // would find it passed at once. An unsigned 32-bit difference from the start still gives the
    // true elapsed time.
    Wrapping() : Engine(0xFFFFFF00u) {}
    void TestBody() override {}
  } e;
  e.target().selectionStart = e.target().selectionEnd = 0;
  e.pressShortcut();
  ASSERT_TRUE(e.runToIdle());
  std::vector<Millis> times;
  for (const SentChord& chord : e.desktop.chords()) times.push_back(chord.at);
  // The same times as in the unwrapped case of the capture table. They need no start subtracted,
  // since this loop began at zero.
  EXPECT_EQ(times, (std::vector<Millis>{15ms, 420ms, 510ms}));
}

// The refusal cases share one engine, because a refusal must leave it idle with nothing sent. The
// second half then makes an accepted press and another one while the first is still being served.
TEST_F(Engine, RefusesPressesBeforeReadingAndIgnoresOnesWhileBusy) {
  desktop.addProgram(400, 40, {"admin.exe", "Admin"});
  desktop.setElevated(40);
  desktop.addProgram(500, 50, {"locked.exe", "Locked"});
  desktop.setUnreadable(50);
  struct Case {
    const char* what;
    WindowId front;
    Scope otherScope;
    std::vector<Refusal> refusals;
  };
  const Case cases[] = {
      {"no window in front", 0, Scope::allowed, {{"noWindow", std::nullopt, 0}}},
      {"the own window", kMainWindow, Scope::allowed, {{"self", std::nullopt, 0}}},
      {"a process that cannot be read", 500, Scope::allowed, {{"unsupported", std::nullopt, 0}}},
      {"outside the allowed programs",
       kOtherWindow,
       Scope::notAllowed,
       {{"notAllowed", DesktopApp{"other.exe", "Other"}, kOtherWindow}}},
      {"an excluded program: nothing at all", kOtherWindow, Scope::excluded, {}},
      {"a program with higher rights", 400, Scope::allowed, {{"elevated", DesktopApp{"admin.exe", "Admin"}, 400}}},
  };
  for (const Case& c : cases) {
    // Cleared for each case so that the excluded program can be checked for complete silence: its
    // expected list is empty.
    refusals.clear();
    desktop.setForeground(c.front);
    otherScope = c.otherScope;
    engine.onShortcutPressed();
    EXPECT_EQ(refusals, c.refusals) << c.what;
    EXPECT_EQ(engine.step(), EngineStep::idle) << c.what;
  }
  EXPECT_TRUE(opens.empty());
  EXPECT_EQ(popupStarts, 0);
  EXPECT_TRUE(desktop.chords().empty());

  desktop.setForeground(kTargetWindow);
  // The keys stay down for 300 ms, so at 100 ms the engine is still waiting for them when the
  // second press arrives.
  pressShortcut(300ms);
  loop.advance(100ms);
  engine.onShortcutPressed();
  ASSERT_TRUE(runToIdle());
  EXPECT_EQ(opens.size(), 1u) << "the second press was ignored";
  EXPECT_EQ(popupStarts, 1);
}

// Plays the tracker's side by calling onFieldRead directly. A read that holds text, or finds the
// field empty, opens the popup within the call. One that needs a copy starts the tick-driven
// Ctrl+C, so only that one has to run the loop.
TEST_F(Engine, TheFieldButtonsReadsOpenThePopupOrFallBackToTheClipboard) {
  trackerReads = true;
  pressShortcut();
  EXPECT_EQ(captureRequests, std::vector<WindowId>{kTargetWindow});
  EXPECT_EQ(engine.step(), EngineStep::idle) << "the tracker's thread answers first";

  // This answer names the other window while the press was in the target, so it does not belong to
  // the capture being waited for. The reads are named variables because the engine changes them:
  // it wipes the text even of an answer it drops.
  FieldRead older{FieldRead::Kind::textRead, true, false, true, "stale", kOtherWindow, {}, {}, {}};
  engine.onFieldRead(older);
  EXPECT_TRUE(opens.empty()) << "an answer to an older press is dropped";
  EXPECT_TRUE(older.text.empty()) << "its text is wiped";

  FieldRead copy{FieldRead::Kind::needsCopy, false, false, true, "", kTargetWindow, {}, {1, 2, 3, 4}, {5, 6, 7, 8}};
  engine.onFieldRead(copy);
  ASSERT_TRUE(runToIdle());
  EXPECT_EQ(opens.at(0), request("captured", true, false, "brave new"));

  // Emptied so that at(0) is the request of the next read.
  opens.clear();
  FieldRead click{FieldRead::Kind::textRead, false, true, false, "whole field", kTargetWindow, kTargetApp, {}, {}};
  engine.onFieldRead(click);
  EXPECT_EQ(opens.at(0), request("captured", false, false, "whole field", "button"));
  EXPECT_TRUE(click.text.empty());

  opens.clear();
  FieldRead empty{FieldRead::Kind::fieldEmpty, false, false, false, "", kTargetWindow, kTargetApp, {}, {}};
  engine.onFieldRead(empty);
  // "emptyField" is the status of a field the tracker found empty. A field found empty by copying
  // gives "empty" instead.
  EXPECT_EQ(opens.at(0), request("emptyField", false, false, nullptr, "button"));

  opens.clear();
  desktop.setForeground(kOtherWindow);
  FieldRead elsewhere{FieldRead::Kind::needsCopy, true, false, false, "", kTargetWindow, kTargetApp, {}, {}};
  engine.onFieldRead(elsewhere);
  EXPECT_EQ(opens.at(0), request("focusChanged", true, false, nullptr, "button"));
  // The single chord is the Ctrl+C of the earlier needsCopy read. This one opened the popup at
  // once, without a key sent.
  EXPECT_TRUE(desktop.chords().size() == 1) << "no copy sent into another window";
}

// ---------------------------------------------------------------- replace

struct ReplaceCase {
  const char* what;
  std::function<void(Engine&, RecordingDesktopInput&, FakeProgram&)> arrange;
  // Runs `during` this long after the start, then `act`.
  Millis actAt;
  std::function<void(RecordingDesktopInput&)> act;
  // The decoded answer the caller must get; its error string tells which check ended the replace.
  MethodResult reply;
  std::vector<std::pair<Chord, Millis>> chords;
  // Null when the target has been closed and there is no text box left to look at.
  const char* textAfter;
  // What the clipboard holds once the replace has ended.
  std::optional<std::string> clipboardText;
  // When the caller got its answer, from the start.
  Millis answeredAt;
};

// Worked times: the paste goes at 30 ms and the 700 ms pause ends at 730, so the answer comes on
// the tick at 735. Where the paste is delayed the pause moves with it: 525 + 700 = 1225 gives
// 1230, and 900 + 700 = 1600 gives 1605. Cases answered at 0 ms are refused inside the call,
// before any tick.
TEST_F(Engine, ReplaceFollowsTheStepTableTickByTick) {
  auto noAct = [](RecordingDesktopInput&) {};
  const ReplaceCase cases[] = {
      {"paste over the selection, the clipboard back after 700 ms",
       nothing,
       0ms,
       noAct,
       Engine::result(true),
       {{Chord::paste, 30ms}},
       "Hello pasted world",
       "the user's own text",
       735ms},
      {"a target that comes forward late",
       [](Engine&, RecordingDesktopInput& d, FakeProgram& t) {
         // Another window is in front at the start, so the engine's activation has to take effect
         // before anything is sent. The paste goes at 525 ms instead of 30.
         d.setForeground(kOtherWindow);
         t.comesForwardAfter = 500ms;
       },
       0ms,
       noAct,
       Engine::result(true),
       {{Chord::paste, 525ms}},
       "Hello pasted world",
       "the user's own text",
       1230ms},
      {"a target that never comes forward",
       [](Engine&, RecordingDesktopInput& d, FakeProgram& t) {
         // With no value an activation never brings the window forward. The wait has to end by
         // itself, with "focus" as the error, no chord sent and the user's text on the clipboard.
         d.setForeground(kOtherWindow);
         t.comesForwardAfter = std::nullopt;
       },
       0ms,
       noAct,
       Engine::result(false, "focus"),
       {},
       "Hello brave new world",
       "the user's own text",
       810ms},
      {"Ctrl held by the user until 900 ms",
       [](Engine&, RecordingDesktopInput& d, FakeProgram&) {
         d.press(kControlKey);
         d.releaseAfter(900ms, kControlKey);
       },
       0ms,
       noAct,
       Engine::result(true),
       {{Chord::paste, 900ms}},
       "Hello pasted world",
       "the user's own text",
       1605ms},
      // Seen once the keys are up, before any key is sent.
      {"the user switches windows during the key wait",
       [](Engine&, RecordingDesktopInput& d, FakeProgram&) {
         // Alt is held past the moment the window changes at 300 ms. The failure is reported on
         // the tick at 600 ms, when the key comes up, and not at 300.
         d.press(kAltKey);
         d.releaseAfter(600ms, kAltKey);
       },
       300ms,
       [](RecordingDesktopInput& d) { d.setForeground(kOtherWindow); },
       Engine::result(false, "focus"),
       {},
       "Hello brave new world",
       "the user's own text",
       600ms},
      {"the user copies during the pause after the paste",
       nothing,
       300ms,
       [](RecordingDesktopInput& d) {
         // 300 ms lies inside the pause, after the paste at 30 ms. The user's newer copy must win,
         // so the saved content is not put back over it, and the replace still counts as done.
         d.userCopies({{kTextFormat, "copied meanwhile", true}});
       },
       Engine::result(true),
       {{Chord::paste, 30ms}},
       "Hello pasted world",
       "copied meanwhile",
       735ms},
      {"a clipboard manager that honours the private marker",
       [](Engine&, RecordingDesktopInput& d, FakeProgram&) {
         // The suggestion carries the exclusion marker, so this manager leaves it alone. The
         // sequence number stays as the engine left it, and the restore goes ahead.
         d.setClipboardManager(FakeClipboardManager{1ms, 10ms, true, true});
       },
       0ms,
       noAct,
       Engine::result(true),
       {{Chord::paste, 30ms}},
       "Hello pasted world",
       "the user's own text",
       735ms},
      // It changes the sequence number, which reads as the user's copy: the
      // suggestion stays on the clipboard.
      {"a clipboard manager that re-owns the suggestion",
       [](Engine&, RecordingDesktopInput& d, FakeProgram&) {
         d.setClipboardManager(FakeClipboardManager{1ms, 10ms, true, false});
       },
       0ms,
       noAct,
       Engine::result(true),
       {{Chord::paste, 30ms}},
       "Hello pasted world",
       "pasted",
       735ms},
      // The clipboard is back before the target reads it for the paste.
      {"a target slower to paste than the pause",
       [](Engine&, RecordingDesktopInput&, FakeProgram& t) { t.pasteDelay = 900ms; },
       0ms,
       noAct,
       Engine::result(true),
       {{Chord::paste, 30ms}},
       "Hello the user's own text world",
       "the user's own text",
       735ms},
      {"the target is gone",
       [](Engine&, RecordingDesktopInput& d, FakeProgram&) { d.closeProgram(kTargetWindow); },
       0ms,
       noAct,
       Engine::result(false, "gone"),
       {},
       nullptr,
       "the user's own text",
       0ms},
      {"another program holds the clipboard",
       [](Engine&, RecordingDesktopInput& d, FakeProgram&) { d.holdClipboardFor(5s); },
       0ms,
       noAct,
       Engine::result(false, "clipboard"),
       {},
       "Hello brave new world",
       "the user's own text",
       0ms},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    struct Fresh : Engine {
      void TestBody() override {}
    } e;
    c.arrange(e, e.desktop, e.target());
    std::optional<MethodResult> reply;
    Millis start = e.desktop.now();
    // Minus one can't be mistaken for the 0 ms of an answer given inside the call.
    Millis answeredAt{-1};
    // The sink may run before replaceSelection returns, so the start time and both results have to
    // exist by now.
    e.engine.replaceSelection("pasted", kTargetWindow,
                              std::make_unique<MethodResultSink>([&](std::vector<std::uint8_t> bytes) {
                                answeredAt = e.desktop.now() - start;
                                DecodeResult<MethodResult> decoded = decodeEnvelope(bytes);
                                reply = decoded ? *decoded : MethodResult::error("decode");
                              }));
    e.loop.advance(c.actAt);
    c.act(e.desktop);
    ASSERT_TRUE(e.runToIdle());
    // Lets late effects arrive before the checks. The slow target pastes at 30 + 900 = 930 ms,
    // long after the engine went idle at 735, and its text is compared only below.
    e.loop.advance(1s);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, c.reply);
    EXPECT_EQ(answeredAt, c.answeredAt);
    std::vector<std::pair<Chord, Millis>> sent;
    for (const SentChord& chord : e.desktop.chords()) {
      sent.emplace_back(chord.chord, chord.at - start);
      EXPECT_EQ(chord.receiver, kTargetWindow) << "nothing pasted elsewhere";
    }
    EXPECT_EQ(sent, c.chords);
    // Also keeps target() from throwing in the case that closed the window.
    if (c.textAfter) {
      EXPECT_EQ(e.target().text, c.textAfter);
    }
    EXPECT_EQ(e.desktop.clipboardTextNow(), c.clipboardText);
    // Refusals at once are the app's to explain; a failed paste brings the
    // main window forward.
    EXPECT_EQ(e.mainBroughtForward, c.reply == Engine::result(false, "focus") ? 1 : 0);
    // replaceSelection has no popup to return to; only a failed accept shows it again.
    EXPECT_EQ(e.popupShownAgain, 0);
  }
}

TEST_F(Engine, TheSuggestionIsPrivateOnTheClipboardUntil700msAfterThePaste) {
  std::optional<MethodResult> reply;
  engine.replaceSelection("secret", kTargetWindow, replyInto(reply));
  loop.advance(100ms);
  EXPECT_EQ(engine.step(), EngineStep::awaitPaste);
  EXPECT_EQ(desktop.clipboardTextNow(), "secret");
  EXPECT_TRUE(desktop.markedPrivate());
  EXPECT_TRUE(desktop.excludedFromMonitors());
  // The paste went on the tick at 30 ms; the pause ends on the tick at or
  // after 730 ms.
  loop.advance(634ms);
  // 100 + 634 = 734 ms, one millisecond before the tick that ends the pause. The next advance
  // reaches 735, where the answer and the restored clipboard must appear together.
  EXPECT_FALSE(reply.has_value()) << "answered before the pause after the paste";
  EXPECT_EQ(desktop.clipboardTextNow(), "secret");
  loop.advance(1ms);
  EXPECT_EQ(reply, result(true));
  EXPECT_EQ(desktop.clipboard(), kUsersClipboard);
}

TEST_F(Engine, AcceptReplacesTheWholeFieldItCapturedWithCtrlAAndFailuresBringThePopupBack) {
  // A caret without a selection makes the capture fall back to Ctrl+A. The engine has to remember
  // that, because accept must then select the whole field again before it pastes.
  target().selectionStart = target().selectionEnd = 2;
  pressShortcut();
  ASSERT_TRUE(runToIdle());
  ASSERT_EQ(opens.at(0), request("captured", false, true, "Hello brave new world"));
  // The capture's Ctrl+A left the whole text selected. Dropping that selection means "all new" can
  // replace the field only if accept sends its own Ctrl+A.
  target().selectionStart = target().selectionEnd = 0;

  std::optional<MethodResult> reply;
  Millis start = desktop.now();
  // No window is passed: accept works on the one the popup was last opened for, and can do so
  // again without a new capture.
  engine.accept("all new", replyInto(reply));
  EXPECT_EQ(hiddenFor, std::vector<WindowId>{kTargetWindow});
  ASSERT_TRUE(runToIdle());
  EXPECT_EQ(reply, result(true));
  EXPECT_EQ(target().text, "all new");
  // Stops the test before size() - 2 could wrap below zero. The references taken next point into
  // the desktop's record, so they are used only before another chord is sent.
  ASSERT_GE(desktop.chords().size(), 2u);
  const SentChord& selectAll = desktop.chords()[desktop.chords().size() - 2];
  const SentChord& paste = desktop.chords().back();
  EXPECT_EQ(selectAll.chord, Chord::selectAll);
  EXPECT_EQ(paste.chord, Chord::paste);
  EXPECT_EQ(selectAll.at - start, 30ms);
  EXPECT_EQ(paste.at - selectAll.at, 90ms) << "80 ms, on the next tick";

  // Focus lost between Ctrl+A and Ctrl+V: no paste anywhere.
  reply.reset();
  std::size_t before = desktop.chords().size();
  engine.accept("again", replyInto(reply));
  // 50 ms falls between the Ctrl+A at 30 ms and the paste due at 120, so the focus is lost after
  // the first chord and before the second.
  loop.advance(50ms);
  desktop.setForeground(kOtherWindow);
  ASSERT_TRUE(runToIdle());
  EXPECT_EQ(reply, result(false, "focus"));
  EXPECT_EQ(desktop.chords().size(), before + 1) << "only the Ctrl+A";
  EXPECT_EQ(popupShownAgain, 1);
  EXPECT_EQ(mainBroughtForward, 0);

  desktop.closeProgram(kTargetWindow);
  reply.reset();
  engine.accept("too late", replyInto(reply));
  EXPECT_EQ(reply, result(false, "gone")) << "answered at once";
  // Even an immediate failure shows the popup again, unlike an immediate failure of
  // replaceSelection, which only answers.
  EXPECT_EQ(popupShownAgain, 2);
}

TEST_F(Engine, ABusyEngineAnswersBusyAtOnceAndShutdownAnswersTheWaitingReplace) {
  std::optional<MethodResult> noTarget;
  engine.accept("nowhere", replyInto(noTarget));
  EXPECT_EQ(noTarget, result(false, "busy")) << "no popup target yet";

  std::optional<MethodResult> first, second, third;
  engine.replaceSelection("one", kTargetWindow, replyInto(first));
  engine.replaceSelection("two", kTargetWindow, replyInto(second));
  EXPECT_EQ(second, result(false, "busy"));
  // pressShortcut also lets go of its keys before the loop runs, so the press can't hold up the
  // replace that is waiting for free keys.
  pressShortcut();
  EXPECT_TRUE(opens.empty()) << "the press is ignored while a replace runs";
  // At 100 ms the paste has gone and the pause still runs until 735, so the clipboard holds "one"
  // and the first caller has no answer.
  loop.advance(100ms);
  EXPECT_FALSE(first.has_value());
  // Everything checked below happens inside this call, as the loop is not run again: the waiting
  // caller is answered, the clipboard restored and the timer stopped.
  engine.shutdown();
  EXPECT_EQ(first, result(false, "busy"));
  EXPECT_EQ(desktop.clipboard(), kUsersClipboard) << "the saved clipboard is put back";
  EXPECT_FALSE(desktop.ticking());
  EXPECT_EQ(engine.step(), EngineStep::idle);
}

}  // namespace
}  // namespace sorvane
