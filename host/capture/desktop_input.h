#pragma once

// What the capture-and-replace engine asks of the desktop: the window in
// front and its process, the keys the user holds, chords sent to the window
// in front, the clipboard with its formats and sequence number, and a clock
// with a repeating timer. Portable: windows, processes and formats are opaque
// numbers, texts are UTF-8. One implementation per desktop (Win32, X11) and
// a recording fake for tests. All calls on the loop thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/screen_rect.h"
#include "base/secure_buffer.h"

namespace sorvane {

// A top-level window as the desktop numbers it (a window handle on
// Windows); 0 is none.
using WindowId = std::uint64_t;
using ProcessId = std::uint32_t;

// A program as the user knows it, in UTF-8.
struct DesktopApp {
  // File name of its executable, in the case found in its path.
  std::string executable;
  // Its display name.
  std::string name;
  friend bool operator==(const DesktopApp&, const DesktopApp&) = default;
};

// One format of the user's clipboard. The bytes may be anything the user
// copied, so they are wiped when dropped.
struct ClipboardEntry {
  std::uint32_t format = 0;
  SecureBuffer bytes;
};
// The user's clipboard in its own order of formats.
using SavedClipboard = std::vector<ClipboardEntry>;

struct ClipboardTextRead {
  enum class Status { text, noText, notOpened };
  Status status = Status::notOpened;
  // UTF-8, with status text; the caller wipes it.
  std::string text;
};

// The chords the engine sends: Ctrl with this letter. The letter is the
// key's meaning, not its place, so that the chord is Ctrl+C on any layout.
enum class Chord : char { copy = 'C', selectAll = 'A', paste = 'V' };

class DesktopInput {
 public:
  virtual ~DesktopInput() = default;

  // Windows and their processes.
  virtual WindowId foregroundWindow() = 0;
  virtual bool windowExists(WindowId window) = 0;
  // Restores the window when it is minimised and asks for it to become the
  // foreground window; does not wait for that to happen.
  virtual void activate(WindowId window) = 0;
  virtual ProcessId processOfWindow(WindowId window) = 0;
  // This program's own processes (the main one and the popup host).
  virtual bool isOwnProcess(ProcessId process) = 0;
  // None when the process's program cannot be read.
  virtual std::optional<DesktopApp> appOfProcess(ProcessId process) = 0;
  // The process has rights this program lacks, so keys sent to it are lost.
  virtual bool isMoreElevated(ProcessId process) = 0;

  // Keys. `key` is a virtual-key code, the vocabulary of the shortcut.
  // Shift, Ctrl, Alt or a Windows (Super) key is down.
  virtual bool modifierHeld() = 0;
  virtual bool keyHeld(std::uint32_t key) = 0;
  // Ctrl down, the letter down and up, Ctrl up, with no other keystroke
  // between them; false when the desktop took fewer events.
  virtual bool sendChord(Chord chord) = 0;

  // Clipboard. Each of these opens it, waiting briefly (about 100 ms) while
  // another program holds it, and closes it again before returning.
  // Appends every format that can be put back later; false when it did not
  // open.
  virtual bool saveClipboard(SavedClipboard& saved) = 0;
  // Empties the clipboard and puts `saved` back, kept out of the clipboard
  // history; nothing happens when it does not open.
  virtual void restoreClipboard(const SavedClipboard& saved) = 0;
  // False when it did not open.
  virtual bool emptyClipboard() = 0;
  // Replaces the clipboard with `text` marked private: kept out of the
  // clipboard history and the cloud clipboard, and clipboard monitors asked
  // to ignore it. False when it did not open or did not take the text.
  virtual bool placePrivateText(std::string_view text) = 0;
  // The clipboard's text, trying to open it only once.
  virtual ClipboardTextRead readClipboardText() = 0;
  // Changes with every change of the clipboard's content.
  virtual std::uint32_t clipboardSequence() = 0;

  // Clock: milliseconds that wrap around at 2^32.
  virtual std::uint32_t tickCount() = 0;
  // Calls `onTick` on the loop thread every 15 ms until stopTicking().
  virtual void startTicking(std::function<void()> onTick) = 0;
  virtual void stopTicking() = 0;
};

}  // namespace sorvane
