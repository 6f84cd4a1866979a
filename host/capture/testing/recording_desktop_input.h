#pragma once

// A desktop for the capture-and-replace engine's tests, on the virtual-time
// loop: programs with one window and one text box that answer Ctrl+C,
// Ctrl+A and Ctrl+V after their own delays, a keyboard the test holds keys
// on, a clipboard with formats, a sequence number, other programs that hold
// it open and a clipboard manager, and a record of every chord with its
// time, its receiver and the keys held when it was sent.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/testing/test_loop.h"
#include "host/capture/desktop_input.h"

namespace sorvane::capture_testing {

// The fake's keys are the virtual-key codes of Windows.
inline constexpr std::uint32_t kShiftKey = 0x10;
inline constexpr std::uint32_t kControlKey = 0x11;
inline constexpr std::uint32_t kAltKey = 0x12;
inline constexpr std::uint32_t kLeftWindowsKey = 0x5B;
inline constexpr std::uint32_t kRightWindowsKey = 0x5C;

// Formats of the fake clipboard. Text is held as UTF-8.
inline constexpr std::uint32_t kTextFormat = 13;
inline constexpr std::uint32_t kImageFormat = 8;
inline constexpr std::uint32_t kHtmlFormat = 0xC100;
inline constexpr std::uint32_t kRichTextFormat = 0xC101;

struct FakeFormat {
  std::uint32_t format = 0;
  std::string bytes;
  // False for what cannot be put back later: a delay-rendered format whose
  // owner never renders it, a handle to a drawing object.
  bool savable = true;
  friend bool operator==(const FakeFormat&, const FakeFormat&) = default;
};

// A program with one window holding one text box.
struct FakeProgram {
  WindowId window = 0;
  ProcessId process = 0;
  DesktopApp app;
  std::string text;
  // The selection as byte offsets into text.
  std::size_t selectionStart = 0;
  std::size_t selectionEnd = 0;
  bool minimised = false;

  // How long after a chord the program has done what it asks.
  Millis copyDelay{13};
  Millis pasteDelay{5};
  // False: Ctrl+C never changes the clipboard.
  bool copies = true;
  // Ctrl+C puts an image on the clipboard instead of text.
  bool copiesImage = false;
  // Ctrl+A selects the whole text.
  bool selectsAll = true;
  // A chord that arrives with Shift, Alt or a Windows key held is another
  // command to this program, so it does nothing with it.
  bool ignoresChordsWithOtherModifiers = false;
  // When an activation makes it the foreground window; none: never.
  std::optional<Millis> comesForwardAfter = Millis(0);

  std::string selectedText() const { return text.substr(selectionStart, selectionEnd - selectionStart); }
};

struct SentChord {
  Chord chord;
  Millis at;
  // The window in front when it was sent, which receives it.
  WindowId receiver;
  // Shift, Alt or a Windows key was held by the user.
  bool withOtherModifiers;
  friend bool operator==(const SentChord&, const SentChord&) = default;
};

// What a clipboard manager does after each change of the clipboard by
// someone else: it holds the clipboard open for `holdFor` while it reads it,
// then, with `reowns`, sets the same content again.
struct FakeClipboardManager {
  Millis after{5};
  Millis holdFor{20};
  bool reowns = false;
  // Leaves content alone that asks clipboard monitors to ignore it.
  bool honoursExclusion = true;
};

class RecordingDesktopInput final : public DesktopInput {
 public:
  // `tickStart` is the tick count at the loop's time zero.
  explicit RecordingDesktopInput(TestLoop& loop, std::uint32_t tickStart = 0);
  ~RecordingDesktopInput() override;

  // Programs and windows.
  FakeProgram& addProgram(WindowId window, ProcessId process, DesktopApp app);
  FakeProgram& program(WindowId window) { return programs_.at(window); }
  void closeProgram(WindowId window);
  // The user brings a window to the front.
  void setForeground(WindowId window) { foreground_ = window; }
  void setOwnProcess(ProcessId process) { ownProcesses_.insert(process); }
  void setUnreadable(ProcessId process) { unreadable_.insert(process); }
  void setElevated(ProcessId process) { elevated_.insert(process); }

  // The user's keyboard.
  void press(std::uint32_t key) { held_.insert(key); }
  void release(std::uint32_t key) { held_.erase(key); }
  void releaseAfter(Millis delay, std::uint32_t key);
  void releaseAllAfter(Millis delay);

  // The clipboard. Putting content on it is a change that the sequence
  // number shows.
  void userCopies(std::vector<FakeFormat> formats);
  const std::vector<FakeFormat>& clipboard() const { return clipboard_; }
  std::optional<std::string> clipboardTextNow() const;
  // Another program holds the clipboard open for `duration` from now.
  void holdClipboardFor(Millis duration);
  void setClipboardManager(std::optional<FakeClipboardManager> manager) { manager_ = manager; }
  // The content was marked private by its last setter.
  bool markedPrivate() const { return markedPrivate_; }
  bool excludedFromMonitors() const { return excludedFromMonitors_; }

  // What happened.
  const std::vector<SentChord>& chords() const { return chords_; }
  std::vector<Chord> chordsTo(WindowId window) const;
  const std::vector<WindowId>& activations() const { return activations_; }
  bool ticking() const { return ticking_; }
  Millis now() const { return loop_.elapsed(); }

  // DesktopInput.
  WindowId foregroundWindow() override { return foreground_; }
  bool windowExists(WindowId window) override { return programs_.contains(window); }
  void activate(WindowId window) override;
  ProcessId processOfWindow(WindowId window) override;
  bool isOwnProcess(ProcessId process) override { return ownProcesses_.contains(process); }
  std::optional<DesktopApp> appOfProcess(ProcessId process) override;
  bool isMoreElevated(ProcessId process) override { return elevated_.contains(process); }
  bool modifierHeld() override;
  bool keyHeld(std::uint32_t key) override { return held_.contains(key); }
  bool sendChord(Chord chord) override;
  bool saveClipboard(SavedClipboard& saved) override;
  void restoreClipboard(const SavedClipboard& saved) override;
  bool emptyClipboard() override;
  bool placePrivateText(std::string_view text) override;
  ClipboardTextRead readClipboardText() override;
  std::uint32_t clipboardSequence() override { return sequence_; }
  std::uint32_t tickCount() override;
  void startTicking(std::function<void()> onTick) override;
  void stopTicking() override;

 private:
  bool heldByOtherAt(Millis time) const { return time < heldUntil_; }
  // As the real clipboard is opened: tries for about 100 ms.
  bool opensPatiently() const { return !heldByOtherAt(now() + Millis(90)); }
  // `markedPrivate`: out of the history and ignored by monitors that honour
  // that; a clipboard manager sees the change unless it honours that.
  void changeClipboard(std::vector<FakeFormat> formats, bool byManager = false, bool markedPrivate = false);
  void scheduleTick();
  void deliver(FakeProgram& program, Chord chord);
  void later(Millis delay, std::function<void()> fn);

  TestLoop& loop_;
  std::uint32_t tickStart_;
  std::map<WindowId, FakeProgram> programs_;
  WindowId foreground_ = 0;
  std::set<ProcessId> ownProcesses_;
  std::set<ProcessId> unreadable_;
  std::set<ProcessId> elevated_;
  std::set<std::uint32_t> held_;

  std::vector<FakeFormat> clipboard_;
  std::uint32_t sequence_ = 1;
  Millis heldUntil_{0};
  bool markedPrivate_ = false;
  bool excludedFromMonitors_ = false;
  std::optional<FakeClipboardManager> manager_;

  std::vector<SentChord> chords_;
  std::vector<WindowId> activations_;
  std::function<void()> onTick_;
  EventLoop::TimerId tickTimer_ = 0;
  bool ticking_ = false;
  std::vector<EventLoop::TimerId> pending_;
};

}  // namespace sorvane::capture_testing
