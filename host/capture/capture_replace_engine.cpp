/*
 * Runs two timed sequences over the clipboard, one at a time: a capture that copies text out of
 * the window in front, and a replace that pastes text into a window. A shortcut press or a field
 * read may answer the popup directly or start a capture; accept() and replaceSelection() start a
 * replace. Both share step_, the saved clipboard and the sequence number, and move on in tick() by
 * the time since the step began. Starting needs step_ to be idle, and the two finish methods stop
 * the ticks and reset the engine before they call the owner back.
 */
#include "host/capture/capture_replace_engine.h"

#include <utility>

#include "base/channels/popup_channel_contract.h"
#include "base/secure_buffer.h"
#include "base/sensitive_call.h"

namespace sorvane {

using namespace engine_waits;

EncodableValue resultMap(bool ok, const char* error) {
  EncodableMap map{{EncodableValue(desktop_channel::kOk), EncodableValue(ok)}};
  if (error) map.emplace(EncodableValue(desktop_channel::kError), EncodableValue(error));
  return EncodableValue(std::move(map));
}

CaptureReplaceEngine::CaptureReplaceEngine(DesktopInput& input, FieldAccess& fields, Owner& owner)
    : input_(input), fields_(fields), owner_(owner) {}

CaptureReplaceEngine::~CaptureReplaceEngine() { shutdown(); }

// The clipboard goes back before resetEngine(), which drops the saved copy. A second call finds
// nothing saved and no reply waiting.
void CaptureReplaceEngine::shutdown() {
  stopTicking();
  if (clipboardSaved_) input_.restoreClipboard(savedClipboard_);
  if (pendingReply_) {
    pendingReply_->success(resultMap(false, kReplaceBusy));
    pendingReply_.reset();
  }
  resetEngine();
}

// ------------------------------------------------------------ steps

void CaptureReplaceEngine::startTicking() {
  ticking_ = true;
  input_.startTicking([this] { tick(); });
}

void CaptureReplaceEngine::stopTicking() {
  if (ticking_) input_.stopTicking();
  ticking_ = false;
}

void CaptureReplaceEngine::enterStep(EngineStep step) {
  step_ = step;
  stepStart_ = input_.tickCount();
}

// Leads each timer call to the half that owns the step. A step entered at count 4294967280 and
// ticked at count 5 has an elapsed time of 21.
void CaptureReplaceEngine::tick() {
  // The tick count wraps every 49.7 days; unsigned subtraction keeps the
  // difference right across the wrap.
  std::uint32_t elapsed = input_.tickCount() - stepStart_;
  switch (step_) {
    case EngineStep::idle:
      stopTicking();
      break;
    case EngineStep::releaseKeys:
    case EngineStep::awaitCopy:
    case EngineStep::selectAllThenCopy:
      tickCapture(elapsed);
      break;
    default:
      tickReplace(elapsed);
      break;
  }
}

// Leaves target_ alone, because openPopup() and a later accept() still read it, and pendingReply_
// too, which the caller must have taken or answered.
void CaptureReplaceEngine::resetEngine() {
  step_ = EngineStep::idle;
  origin_ = EngineOrigin::app;
  engineWindow_ = 0;
  engineApp_ = {};
  selectAllFallback_ = false;
  selectAllBeforePaste_ = false;
  // Each entry's SecureBuffer wipes its bytes as it goes.
  savedClipboard_.clear();
  clipboardSaved_ = false;
  expectedSequence_ = 0;
}

// ------------------------------------------------------------ capture

void CaptureReplaceEngine::onShortcutPressed() {
  if (step_ != EngineStep::idle) return;
  WindowId window = input_.foregroundWindow();
  if (!window) {
    owner_.refuseShortcut("noWindow", nullptr, 0);
    return;
  }
  ProcessId process = input_.processOfWindow(window);
  if (input_.isOwnProcess(process)) {
    owner_.refuseShortcut("self", nullptr, 0);
    return;
  }
  std::optional<DesktopApp> app = input_.appOfProcess(process);
  if (!app) {
    owner_.refuseShortcut("unsupported", nullptr, 0);
    return;
  }
  // Scope comes before the elevation check, so an excluded program stays silent even when it is
  // elevated.
  switch (owner_.scopeOf(*app)) {
    case Owner::Scope::excluded:
      // An excluded program keeps its own use of the keys: nothing happens.
      return;
    case Owner::Scope::notAllowed:
      owner_.refuseShortcut("notAllowed", &*app, window);
      return;
    case Owner::Scope::allowed:
      break;
  }
  if (input_.isMoreElevated(process)) {
    owner_.refuseShortcut("elevated", &*app, window);
    return;
  }

  // Only an accepted press gets this far; a refused one leaves the earlier target_ for the popup's
  // accept.
  target_ = PopupTarget{};
  target_.window = window;
  target_.app = *app;
  FieldPlacement placement = fields_.placementFor(window);
  target_.field = placement.field;
  target_.button = placement.button;
  target_.preferAbove = placement.preferAbove;
  owner_.ensurePopupRunning();
  // When the tracker will answer, step_ stays idle and onFieldRead() goes on from there; otherwise
  // the clipboard capture starts at once.
  if (!fields_.requestCapture(window)) startCapture(window, *app);
}

void CaptureReplaceEngine::onFieldRead(FieldRead& read) {
  struct WipeOnExit {
    std::string& text;
    ~WipeOnExit() { wipe(text); }
  } wipeOnExit{read.text};
  if (step_ != EngineStep::idle) return;

  DesktopApp app = read.app;
  // The press has already filled target_, so a shortcut reply only refines it: the app stays the
  // one checked against the scope, and the window must match.
  if (read.isShortcutReply) {
    // An answer to an older press.
    if (read.window != target_.window) return;
    if (!read.field.empty()) {
      target_.field = read.field;
      target_.button = read.button;
      target_.preferAbove = false;
    }
    target_.isSelection = read.isSelection;
    app = target_.app;
  } else {
    target_ = PopupTarget{};
    target_.window = read.window;
    target_.app = read.app;
    target_.field = read.field;
    target_.button = read.button;
    target_.isSelection = read.isSelection;
    target_.viaShortcut = false;
    target_.preferAbove = read.preferAbove;
  }

  switch (read.kind) {
    case FieldRead::Kind::fieldEmpty:
      openPopup("emptyField", nullptr, false);
      break;
    case FieldRead::Kind::textRead:
      openPopup("captured", &read.text, read.isSelection);
      break;
    case FieldRead::Kind::needsCopy:
      // Chords go to whatever window is in front, so a copy is tried only while the read window is
      // that one.
      if (read.window == input_.foregroundWindow()) {
        target_.isSelection = true;
        startCapture(read.window, app);
      } else {
        openPopup("focusChanged", nullptr, true);
      }
      break;
  }
}

// Touches neither the clipboard nor the other window yet; that begins in tickCapture() once the
// keys are up or their wait is over. selectAllFallback_ grants this capture a single Ctrl+A.
void CaptureReplaceEngine::startCapture(WindowId window, const DesktopApp& app) {
  engineWindow_ = window;
  engineApp_ = app;
  origin_ = EngineOrigin::popup;
  selectAllFallback_ = true;
  enterStep(EngineStep::releaseKeys);
  startTicking();
}

// Clearing the flag before the second try bounds the capture: the next empty copy ends it with
// `status`.
void CaptureReplaceEngine::tryCopyFallbackOr(const char* status) {
  if (!selectAllFallback_) {
    finishCapture(status);
    return;
  }
  selectAllFallback_ = false;
  input_.sendChord(Chord::selectAll);
  enterStep(EngineStep::selectAllThenCopy);
}

// Goes from releaseKeys to awaitCopy, and at most once through selectAllThenCopy back to
// awaitCopy. A return without enterStep() or finishCapture() means the same step is looked at
// again on the next tick.
void CaptureReplaceEngine::tickCapture(std::uint32_t elapsed) {
  switch (step_) {
    case EngineStep::releaseKeys: {
      // A key still down would join the chord, turning Ctrl+C into Ctrl+Shift+C, for example.
      bool held = input_.modifierHeld() || (shortcutKey_ != 0 && input_.keyHeld(shortcutKey_));
      // After the limit the capture goes on even with keys held.
      if (held && elapsed < kKeysReleasedMs) return;
      if (input_.foregroundWindow() != engineWindow_) {
        finishCapture("focusChanged");
        return;
      }
      if (!input_.saveClipboard(savedClipboard_)) {
        finishCapture("clipboard");
        return;
      }
      clipboardSaved_ = true;
      // Emptied first, so that a copy that gives nothing is told apart from
      // one that gives what the clipboard held.
      if (!input_.emptyClipboard()) {
        finishCapture("clipboard");
        return;
      }
      // Read after the emptying, which changes the number itself, and before the chord, so that a
      // quick copy cannot slip in unseen.
      expectedSequence_ = input_.clipboardSequence();
      input_.sendChord(Chord::copy);
      enterStep(EngineStep::awaitCopy);
      return;
    }
    case EngineStep::awaitCopy: {
      // An unchanged number means no copy has arrived. With 15 ms ticks the first try gives up on
      // the tick at 405 ms and goes to Ctrl+A; the one after Ctrl+A waits until 1005 ms.
      if (input_.clipboardSequence() == expectedSequence_) {
        if (elapsed >= (selectAllFallback_ ? kFirstCopyMs : kLastCopyMs)) tryCopyFallbackOr("empty");
        return;
      }
      ClipboardTextRead read = input_.readClipboardText();
      switch (read.status) {
        case ClipboardTextRead::Status::notOpened:
          // Someone reads the new content, a clipboard manager perhaps.
          if (elapsed >= kLastCopyMs) finishCapture("clipboard");
          return;
        case ClipboardTextRead::Status::noText:
          finishCapture("notText");
          return;
        case ClipboardTextRead::Status::text:
          break;
      }
      if (read.text.empty()) {
        tryCopyFallbackOr("empty");
        return;
      }
      // The wipe must follow, since finishCapture() hands on a pointer to this string for
      // openPopup() to copy.
      finishCapture("captured", &read.text);
      wipe(read.text);
      return;
    }
    case EngineStep::selectAllThenCopy: {
      if (elapsed < kSelectAllMs) return;
      if (input_.foregroundWindow() != engineWindow_) {
        finishCapture("focusChanged");
        return;
      }
      // The copy now covers the whole field; accept() reads this later to select everything again
      // before it pastes.
      target_.isSelection = false;
      target_.selectedAll = true;
      expectedSequence_ = input_.clipboardSequence();
      input_.sendChord(Chord::copy);
      enterStep(EngineStep::awaitCopy);
      return;
    }
    default:
      return;
  }
}

// The engine is idle again before the popup opens, so the owner may start a replace from within
// that call. target_ outlives the reset and supplies the popup's details.
void CaptureReplaceEngine::finishCapture(const char* status, std::string* text) {
  stopTicking();
  if (clipboardSaved_) input_.restoreClipboard(savedClipboard_);
  resetEngine();
  openPopup(status, text, target_.isSelection);
}

void CaptureReplaceEngine::openPopup(const char* status, std::string* text, bool selection) {
  PopupRequest open;
  open.request = EncodableMap{
      {EncodableValue(popup_channel::kStatus), EncodableValue(status)},
      {EncodableValue(popup_channel::kSelection), EncodableValue(selection)},
      {EncodableValue(popup_channel::kAppName), EncodableValue(target_.app.name)},
      {EncodableValue(popup_channel::kVia),
       EncodableValue(target_.viaShortcut ? popup_channel::kViaShortcut : popup_channel::kViaButton)},
      {EncodableValue(popup_channel::kSelectedAll), EncodableValue(target_.selectedAll)},
  };
  if (text && !text->empty()) {
    // The text is written straight into the map's own string, so no temporary copy is left behind
    // for the wipe below to miss.
    EncodableValue& slot = open.request[EncodableValue(popup_channel::kText)];
    slot = EncodableValue(std::string());
    slot.getIf<std::string>()->assign(*text);
  }
  open.field = target_.field;
  open.button = target_.button;
  open.target = target_.window;
  open.preferAbove = target_.preferAbove;
  owner_.openPopup(open);
  for (auto& entry : open.request) wipeValue(entry.second);
}

// ------------------------------------------------------------ replace

void CaptureReplaceEngine::accept(std::string text, std::unique_ptr<MethodResultSink> reply) {
  if (step_ != EngineStep::idle || !target_.window) {
    wipe(text);
    if (reply) reply->success(resultMap(false, kReplaceBusy));
    return;
  }
  owner_.hidePopupAndFocus(target_.window);
  // The whole field was captured (Ctrl+A or the button's read of it): the
  // paste replaces the whole field again.
  startReplace(target_.window, text, !target_.isSelection, EngineOrigin::popup, std::move(reply));
}

void CaptureReplaceEngine::replaceSelection(std::string text, WindowId window,
                                            std::unique_ptr<MethodResultSink> reply) {
  if (step_ != EngineStep::idle) {
    wipe(text);
    reply->success(resultMap(false, kReplaceBusy));
    return;
  }
  startReplace(window, text, false, EngineOrigin::app, std::move(reply));
}

void CaptureReplaceEngine::startReplace(WindowId window, std::string& text, bool selectAllBeforePaste,
                                        EngineOrigin origin, std::unique_ptr<MethodResultSink> reply) {
  // Ends a replace that never reached its first tick. `reply` is still here to answer with, as it
  // moves to pendingReply_ only after the last refusal.
  auto refuse = [&](const char* error) {
    wipe(text);
    if (origin == EngineOrigin::popup) owner_.showPopupAgain();
    if (reply) reply->success(resultMap(false, error));
  };
  if (!window || !input_.windowExists(window)) {
    refuse(kReplaceGone);
    return;
  }
  if (!input_.saveClipboard(savedClipboard_)) {
    savedClipboard_.clear();
    refuse(kReplaceClipboard);
    return;
  }
  clipboardSaved_ = true;
  if (!input_.placePrivateText(text)) {
    input_.restoreClipboard(savedClipboard_);
    resetEngine();
    refuse(kReplaceClipboard);
    return;
  }

  wipe(text);
  // The number of our own text: finishReplace() compares it to learn whether the clipboard has
  // changed since.
  expectedSequence_ = input_.clipboardSequence();
  pendingReply_ = std::move(reply);
  engineWindow_ = window;
  selectAllBeforePaste_ = selectAllBeforePaste;
  origin_ = origin;
  input_.activate(window);
  enterStep(EngineStep::awaitFocus);
  startTicking();
}

// The window in front is checked again before each chord, because the user may switch windows
// during the waits.
void CaptureReplaceEngine::tickReplace(std::uint32_t elapsed) {
  switch (step_) {
    case EngineStep::awaitFocus:
      // The foreground request is not repeated while waiting.
      if (input_.foregroundWindow() == engineWindow_) {
        enterStep(EngineStep::releaseKeysBeforePaste);
      } else if (elapsed >= kFocusMs) {
        finishReplace(false, kReplaceFocus);
      }
      return;
    case EngineStep::releaseKeysBeforePaste:
      if (input_.modifierHeld() && elapsed < kKeysReleasedMs) return;
      if (input_.foregroundWindow() != engineWindow_) {
        finishReplace(false, kReplaceFocus);
        return;
      }
      if (selectAllBeforePaste_) {
        input_.sendChord(Chord::selectAll);
        enterStep(EngineStep::selectAllThenPaste);
      } else {
        input_.sendChord(Chord::paste);
        enterStep(EngineStep::awaitPaste);
      }
      return;
    case EngineStep::selectAllThenPaste:
      if (elapsed < kSelectAllMs) return;
      if (input_.foregroundWindow() != engineWindow_) {
        finishReplace(false, kReplaceFocus);
        return;
      }
      input_.sendChord(Chord::paste);
      enterStep(EngineStep::awaitPaste);
      return;
    // Nothing reports a finished paste, so success means the chord was sent and the wait passed.
    // Restoring earlier could make a slow program paste the user's old clipboard.
    case EngineStep::awaitPaste:
      // Leaves the other application time to read the clipboard.
      if (elapsed >= kPasteMs) finishReplace(true);
      return;
    default:
      return;
  }
}

// If our text was number 12 and the clipboard still says 12, the saved content goes back; at 13 it
// is left.
void CaptureReplaceEngine::finishReplace(bool ok, const char* error) {
  stopTicking();
  // Something copied since the paste is the user's now: leave it.
  if (clipboardSaved_ && input_.clipboardSequence() == expectedSequence_) input_.restoreClipboard(savedClipboard_);
  // Reply and origin are taken out before resetEngine() clears origin_, and the reply is sent
  // last, when the engine is idle and can take a new request.
  std::unique_ptr<MethodResultSink> reply = std::move(pendingReply_);
  EngineOrigin origin = origin_;
  resetEngine();
  if (!ok) {
    if (origin == EngineOrigin::popup) {
      owner_.showPopupAgain();
    } else {
      owner_.bringMainWindowForward();
    }
  }
  if (reply) reply->success(resultMap(ok, error));
}

}  // namespace sorvane
