/*
 * Replaces text in another application's window by way of the clipboard: the user's clipboard is
 * saved, the new text is put on it, the window is brought forward and Ctrl+V is sent. accept() and
 * startReplace() do the immediate part; tickReplace() then moves step_ on as focus, released keys
 * and elapsed time allow, so nothing blocks while the other application reacts. finishReplace()
 * ends a run that got this far, restoring the clipboard and answering the caller.
 */
#include "host/desktop/replace.h"

#include "base/secure_buffer.h"
#include "host/desktop/desktop_integration.h"
#include "host/desktop/keyboard_input.h"
#include "host/desktop/text_conversion.h"
#include "host/window/bring_to_front.h"

namespace sorvane {

namespace {

EncodableValue replyMap(bool ok, const char* error) {
  EncodableMap map{{EncodableValue("ok"), EncodableValue(ok)}};
  if (error) map.emplace(EncodableValue("error"), EncodableValue(error));
  return EncodableValue(std::move(map));
}

}  // namespace

void DesktopIntegration::accept(std::string text, std::unique_ptr<MethodResultSink> reply) {
  if (step_ != EngineStep::idle || !target_.window) {
    wipe(text);
    if (reply) reply->success(replyMap(false, kReplaceBusy));
    return;
  }
  std::wstring wide = toUtf16(text);
  wipe(text);
  if (popup_) popup_->hideAndFocus(target_.window);
  // A selection is overwritten by the paste itself; without one the whole field is selected first.
  // `wide` goes by reference and is wiped on each path through startReplace().
  startReplace(target_.window, wide, !target_.isSelection, EngineOrigin::popup, std::move(reply));
}

void DesktopIntegration::startReplace(HWND window, std::wstring& text, bool selectAllBeforePaste,
                                      EngineOrigin origin, std::unique_ptr<MethodResultSink> reply) {
  // The popup was hidden by accept(), so it is shown again only for a replace that came from
  // there.
  auto refuse = [&](const char* error) {
    wipe(text);
    if (origin == EngineOrigin::popup && popup_) popup_->showAgain();
    if (reply) reply->success(replyMap(false, error));
  };
  if (!window || !::IsWindow(window)) {
    refuse(kReplaceGone);
    return;
  }
  if (!saveClipboard(mainWindow_, savedClipboard_)) {
    savedClipboard_.clear();
    refuse(kReplaceClipboard);
    return;
  }
  clipboardSaved_ = true;

  bool placed = false;
  if (openClipboardPatiently(mainWindow_)) {
    ClipboardCloser closer;
    ::EmptyClipboard();
    std::wstring pasted = withCrLf(text);
    // The size counts the terminating null, which CF_UNICODETEXT requires: two characters take 6
    // bytes.
    placed = setClipboardBytes(CF_UNICODETEXT, pasted.c_str(), (pasted.size() + 1) * sizeof(wchar_t));
    wipe(pasted);
    if (placed) markClipboardPrivate(true);
  }
  if (!placed) {
    restoreClipboard(mainWindow_, savedClipboard_);
    resetEngine();
    refuse(kReplaceClipboard);
    return;
  }

  wipe(text);
  // Read after our own write, so that a different number in finishReplace() means the clipboard
  // has changed since.
  expectedSequence_ = ::GetClipboardSequenceNumber();
  pendingReply_ = std::move(reply);
  engineWindow_ = window;
  selectAllBeforePaste_ = selectAllBeforePaste;
  origin_ = origin;
  if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
  ::SetForegroundWindow(window);
  enterStep(EngineStep::awaitFocus);
  startTimer();
}

void DesktopIntegration::tickReplace(DWORD elapsed) {
  switch (step_) {
    case EngineStep::awaitFocus:
      if (::GetForegroundWindow() == engineWindow_) {
        enterStep(EngineStep::releaseKeysBeforePaste);
      } else if (elapsed >= 800) {
        finishReplace(false, kReplaceFocus);
      }
      return;
    case EngineStep::releaseKeysBeforePaste:
      // A key still held would join the injected chord: with Alt down, Ctrl+V arrives as
      // Ctrl+Alt+V. The wait ends after 1500 ms.
      if (anyModifierHeld() && elapsed < 1500) return;
      // The focus may have moved during the wait, and injected keys go to whichever window has it.
      if (::GetForegroundWindow() != engineWindow_) {
        finishReplace(false, kReplaceFocus);
        return;
      }
      if (selectAllBeforePaste_) {
        sendChord('A');
        enterStep(EngineStep::selectAllThenPaste);
      } else {
        sendChord('V');
        enterStep(EngineStep::awaitPaste);
      }
      return;
    case EngineStep::selectAllThenPaste:
      // Gives the other application time to act on Ctrl+A before the paste arrives.
      if (elapsed < 80) return;
      if (::GetForegroundWindow() != engineWindow_) {
        finishReplace(false, kReplaceFocus);
        return;
      }
      sendChord('V');
      enterStep(EngineStep::awaitPaste);
      return;
    case EngineStep::awaitPaste:
      // Leaves the other application time to read the clipboard.
      if (elapsed >= 700) finishReplace(true);
      return;
    default:
      return;
  }
}

void DesktopIntegration::finishReplace(bool ok, const char* error) {
  stopTimer();
  // Something copied since the paste is the user's now: leave it.
  if (clipboardSaved_ && ::GetClipboardSequenceNumber() == expectedSequence_) {
    restoreClipboard(mainWindow_, savedClipboard_);
  }
  // Taken out before the reset because both are needed after it; the reply goes last, once the
  // engine's state is no longer in use.
  std::unique_ptr<MethodResultSink> reply = std::move(pendingReply_);
  EngineOrigin origin = origin_;
  resetEngine();
  if (!ok) {
    if (origin == EngineOrigin::popup) {
      if (popup_) popup_->showAgain();
    } else {
      bringToFront(mainWindow_);
    }
  }
  if (reply) reply->success(replyMap(ok, error));
}

}  // namespace sorvane
