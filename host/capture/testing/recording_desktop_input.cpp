/*
 * Plays a desktop in memory for the engine's tests: programs with text and a selection, held keys
 * and a clipboard with a sequence number. A chord is recorded and handed to the program in front,
 * whose copy or paste happens later through a loop timer and changes the clipboard or the
 * program's text. Time comes from the same TestLoop, so key releases, copy delays, clipboard holds
 * and the 15 ms tick all run on one clock.
 */
#include "host/capture/testing/recording_desktop_input.h"

#include <stdexcept>
#include <utility>

namespace sorvane::capture_testing {

RecordingDesktopInput::RecordingDesktopInput(TestLoop& loop, std::uint32_t tickStart)
    : loop_(loop), tickStart_(tickStart) {}

// The timers' callbacks hold `this`, so those still waiting must not outlive the object.
RecordingDesktopInput::~RecordingDesktopInput() {
  for (EventLoop::TimerId id : pending_) loop_.cancelTimer(id);
  if (tickTimer_) loop_.cancelTimer(tickTimer_);
}

void RecordingDesktopInput::later(Millis delay, std::function<void()> fn) {
  pending_.push_back(loop_.startTimer(delay, std::move(fn)));
}

// ------------------------------------------------------------ programs

FakeProgram& RecordingDesktopInput::addProgram(WindowId window, ProcessId process, DesktopApp app) {
  FakeProgram& added = programs_[window];
  added.window = window;
  added.process = process;
  added.app = std::move(app);
  return added;
}

void RecordingDesktopInput::closeProgram(WindowId window) {
  programs_.erase(window);
  if (foreground_ == window) foreground_ = 0;
}

// An empty comesForwardAfter lets the request go unanswered, which plays out the engine's focus
// wait; zero brings the window forward within the call.
void RecordingDesktopInput::activate(WindowId window) {
  activations_.push_back(window);
  auto found = programs_.find(window);
  if (found == programs_.end()) return;
  found->second.minimised = false;
  std::optional<Millis> after = found->second.comesForwardAfter;
  if (!after) return;
  if (*after == Millis(0)) {
    foreground_ = window;
    return;
  }
  // Looked up again when the time comes, as the window may have closed meanwhile.
  later(*after, [this, window] {
    if (programs_.contains(window)) foreground_ = window;
  });
}

ProcessId RecordingDesktopInput::processOfWindow(WindowId window) {
  auto found = programs_.find(window);
  return found == programs_.end() ? 0 : found->second.process;
}

std::optional<DesktopApp> RecordingDesktopInput::appOfProcess(ProcessId process) {
  if (unreadable_.contains(process)) return std::nullopt;
  for (const auto& [window, program] : programs_) {
    if (program.process == process) return program.app;
  }
  return std::nullopt;
}

// ------------------------------------------------------------ keys

void RecordingDesktopInput::releaseAfter(Millis delay, std::uint32_t key) {
  later(delay, [this, key] { held_.erase(key); });
}

void RecordingDesktopInput::releaseAllAfter(Millis delay) {
  later(delay, [this] { held_.clear(); });
}

bool RecordingDesktopInput::modifierHeld() {
  for (std::uint32_t key : {kShiftKey, kControlKey, kAltKey, kLeftWindowsKey, kRightWindowsKey}) {
    if (held_.contains(key)) return true;
  }
  return false;
}

bool RecordingDesktopInput::sendChord(Chord chord) {
  // Ctrl is not among the others, since the chord holds it itself.
  bool others = held_.contains(kShiftKey) || held_.contains(kAltKey) || held_.contains(kLeftWindowsKey) ||
                held_.contains(kRightWindowsKey);
  chords_.push_back({chord, now(), foreground_, others});
  auto found = programs_.find(foreground_);
  if (found == programs_.end()) return true;
  FakeProgram& receiver = found->second;
  if (others && receiver.ignoresChordsWithOtherModifiers) return true;
  deliver(receiver, chord);
  return true;
}

// Selecting is immediate, copy and paste come after the program's delay. The timers keep the
// window number, not the reference, because the program may be closed by then.
void RecordingDesktopInput::deliver(FakeProgram& receiver, Chord chord) {
  WindowId window = receiver.window;
  switch (chord) {
    case Chord::selectAll:
      if (receiver.selectsAll) {
        receiver.selectionStart = 0;
        receiver.selectionEnd = receiver.text.size();
      }
      return;
    case Chord::copy:
      // The selection is read when the delay ends. If nothing is copied the sequence number stays,
      // and the engine's wait runs out.
      later(receiver.copyDelay, [this, window] {
        auto found = programs_.find(window);
        if (found == programs_.end()) return;
        const FakeProgram& source = found->second;
        // A text box with nothing selected copies nothing.
        if (!source.copies || source.selectionStart == source.selectionEnd || heldByOtherAt(now())) return;
        if (source.copiesImage) {
          changeClipboard({{kImageFormat, "picture", true}});
        } else {
          changeClipboard({{kTextFormat, source.selectedText(), true}});
        }
      });
      return;
    case Chord::paste:
      // Takes the clipboard as it is after the delay: with a pasteDelay of 1000 ms the engine,
      // done at 705 ms, has already restored the user's content, and that is what arrives.
      later(receiver.pasteDelay, [this, window] {
        auto found = programs_.find(window);
        if (found == programs_.end()) return;
        std::optional<std::string> text = clipboardTextNow();
        if (!text) return;
        FakeProgram& target = found->second;
        // With "hello world", 6 to 11 selected and "there" on the clipboard, the text becomes
        // "hello there" and both ends move to 11.
        target.text.replace(target.selectionStart, target.selectionEnd - target.selectionStart, *text);
        target.selectionStart = target.selectionEnd = target.selectionStart + text->size();
      });
      return;
  }
}

std::vector<Chord> RecordingDesktopInput::chordsTo(WindowId window) const {
  std::vector<Chord> out;
  for (const SentChord& sent : chords_) {
    if (sent.receiver == window) out.push_back(sent.chord);
  }
  return out;
}

// ------------------------------------------------------------ clipboard

void RecordingDesktopInput::changeClipboard(std::vector<FakeFormat> formats, bool byManager, bool markedPrivate) {
  clipboard_ = std::move(formats);
  ++sequence_;
  if (!byManager) {
    markedPrivate_ = markedPrivate;
    excludedFromMonitors_ = markedPrivate;
  }
  // A manager does not react to its own change, which would loop, nor to an empty clipboard.
  if (!manager_ || byManager || clipboard_.empty()) return;
  if (manager_->honoursExclusion && excludedFromMonitors_) return;
  FakeClipboardManager manager = *manager_;
  std::uint32_t seen = sequence_;
  // With after 50 and holdFor 100, a change at 0 ms is held from 50 to 150 ms, then put back with
  // the same content under a new number if the manager reowns. A newer change makes the pending
  // part do nothing.
  later(manager.after, [this, manager, seen] {
    if (sequence_ != seen) return;
    holdClipboardFor(manager.holdFor);
    if (!manager.reowns) return;
    later(manager.holdFor, [this, seen] {
      if (sequence_ == seen) changeClipboard(clipboard_, true);
    });
  });
}

void RecordingDesktopInput::userCopies(std::vector<FakeFormat> formats) { changeClipboard(std::move(formats)); }

std::optional<std::string> RecordingDesktopInput::clipboardTextNow() const {
  for (const FakeFormat& format : clipboard_) {
    if (format.format == kTextFormat) return format.bytes;
  }
  return std::nullopt;
}

// The longer hold wins: held until 300, a call at 100 for 50 changes nothing.
void RecordingDesktopInput::holdClipboardFor(Millis duration) { heldUntil_ = std::max(heldUntil_, now() + duration); }

bool RecordingDesktopInput::saveClipboard(SavedClipboard& saved) {
  if (!opensPatiently()) return false;
  for (const FakeFormat& format : clipboard_) {
    if (!format.savable) continue;
    saved.push_back({format.format, SecureBuffer(std::string_view(format.bytes))});
  }
  return true;
}

void RecordingDesktopInput::restoreClipboard(const SavedClipboard& saved) {
  if (!opensPatiently()) return;
  std::vector<FakeFormat> formats;
  for (const ClipboardEntry& entry : saved) formats.push_back({entry.format, std::string(entry.bytes.view()), true});
  changeClipboard(std::move(formats));
  // Set after changeClipboard(), which writes markedPrivate_ itself. An empty restore leaves the
  // mark off.
  markedPrivate_ = !saved.empty();
}

bool RecordingDesktopInput::emptyClipboard() {
  if (!opensPatiently()) return false;
  changeClipboard({});
  return true;
}

bool RecordingDesktopInput::placePrivateText(std::string_view text) {
  if (!opensPatiently()) return false;
  changeClipboard({{kTextFormat, std::string(text), true}}, false, true);
  return true;
}

ClipboardTextRead RecordingDesktopInput::readClipboardText() {
  // Fails at once while another holds the clipboard, so the engine can tell a read to repeat from
  // one without text.
  if (heldByOtherAt(now())) return {ClipboardTextRead::Status::notOpened, {}};
  std::optional<std::string> text = clipboardTextNow();
  if (!text) return {ClipboardTextRead::Status::noText, {}};
  return {ClipboardTextRead::Status::text, *text};
}

// ------------------------------------------------------------ clock

std::uint32_t RecordingDesktopInput::tickCount() {
  // A tickStart of 4294967290 reads 4 after 10 ms, which lets a test cross the wrap.
  return tickStart_ + static_cast<std::uint32_t>(loop_.elapsed().count());
}

void RecordingDesktopInput::startTicking(std::function<void()> onTick) {
  if (ticking_) throw std::logic_error("the engine started ticking twice");
  onTick_ = std::move(onTick);
  ticking_ = true;
  scheduleTick();
}

void RecordingDesktopInput::stopTicking() {
  ticking_ = false;
  if (tickTimer_) loop_.cancelTimer(tickTimer_);
  tickTimer_ = 0;
}

void RecordingDesktopInput::scheduleTick() {
  tickTimer_ = loop_.startTimer(Millis(15), [this] {
    tickTimer_ = 0;
    scheduleTick();
    // The engine may stop the ticks from inside, which cancels the next.
    std::function<void()> onTick = onTick_;
    // A copy is run because the tick may stop and start ticking again, which replaces onTick_
    // during the call.
    onTick();
  });
}

}  // namespace sorvane::capture_testing
