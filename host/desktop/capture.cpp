#include "host/desktop/capture.h"

#include <dwmapi.h>

#include <cmath>

#include "base/secure_buffer.h"
#include "base/sensitive_call.h"
#include "host/desktop/desktop_integration.h"
#include "host/desktop/keyboard_input.h"
#include "host/desktop/text_conversion.h"
#include "host/window/bring_to_front.h"

namespace sorvane {

RECT fallbackAnchor(const RECT& frame, double scale) {
  // std::lround rounds halves away from zero.
  auto margin = static_cast<LONG>(std::lround(20 * scale));
  auto height = static_cast<LONG>(std::lround(84 * scale));
  return {frame.left + margin, frame.bottom - height, frame.right - margin, frame.bottom - margin};
}

bool caretAnchor(HWND window, RECT& anchor) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return false;
  if (!info.hwndCaret || ::IsRectEmpty(&info.rcCaret)) return false;
  POINT topLeft{info.rcCaret.left, info.rcCaret.top};
  POINT bottomRight{info.rcCaret.right, info.rcCaret.bottom};
  ::ClientToScreen(info.hwndCaret, &topLeft);
  ::ClientToScreen(info.hwndCaret, &bottomRight);
  anchor = {topLeft.x, topLeft.y, bottomRight.x + 1, bottomRight.y};
  return true;
}

RECT windowFrame(HWND window) {
  RECT frame{};
  // Not in every Windows (nor in Wine): the plain rectangle then.
  if (FAILED(::DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame))) {
    ::GetWindowRect(window, &frame);
  }
  return frame;
}

void DesktopIntegration::onShortcutPressed() {
  if (step_ != EngineStep::idle) return;
  HWND window = ::GetForegroundWindow();
  if (!window) {
    reportShortcut("noWindow");
    bringToFront(mainWindow_);
    return;
  }
  DWORD process = processOfWindow(window);
  if (isOwnProcess(process)) {
    reportShortcut("self");
    bringToFront(mainWindow_);
    return;
  }
  std::wstring path = processImagePath(process);
  if (path.empty()) {
    reportShortcut("unsupported");
    bringToFront(mainWindow_);
    return;
  }
  AppIdentity identity = appIdentity(path);
  if (!isAllowedApp(identity)) {
    // An excluded program keeps its own use of the keys: nothing happens.
    if (everywhere_) return;
    reportShortcut("notAllowed", &identity, window);
    bringToFront(mainWindow_);
    return;
  }
  if (isMoreElevated(process)) {
    reportShortcut("elevated", &identity, window);
    bringToFront(mainWindow_);
    return;
  }

  target_ = PopupTarget{};
  target_.window = window;
  target_.app = identity;
  if (!fieldButton_->fieldRectFor(window, target_.field, target_.button)) {
    RECT anchor{};
    if (caretAnchor(window, anchor)) {
      target_.field = anchor;
    } else {
      RECT frame = windowFrame(window);
      target_.field = fallbackAnchor(frame, monitorScale(frame));
      target_.preferAbove = true;
    }
    target_.button = target_.field;
  }
  if (popup_) popup_->ensureRunning();
  if (!fieldButton_->requestCapture(window)) startCapture(window, identity);
}

void DesktopIntegration::onFieldReport(std::unique_ptr<FieldReport> report) {
  struct WipeReport {
    FieldReport& report;
    ~WipeReport() { wipe(report.text); }
  } wipeOnExit{*report};
  if (step_ != EngineStep::idle) return;

  AppIdentity identity{report->executable, report->name};
  if (report->isShortcutReply) {
    if (report->window != target_.window) return;
    if (!::IsRectEmpty(&report->field)) {
      target_.field = report->field;
      target_.button = report->button;
      target_.preferAbove = false;
    }
    target_.isSelection = report->isSelection;
    identity = target_.app;
  } else {
    target_ = PopupTarget{};
    target_.window = report->window;
    target_.app = identity;
    target_.field = report->field;
    target_.button = report->button;
    target_.isSelection = report->isSelection;
    target_.viaShortcut = false;
    target_.preferAbove = report->preferAbove;
  }

  switch (report->kind) {
    case FieldReport::fieldEmpty:
      openPopup("emptyField", nullptr, false);
      break;
    case FieldReport::textRead: {
      std::string text = toUtf8(report->text);
      openPopup("captured", &text, report->isSelection);
      wipe(text);
      break;
    }
    default:
      if (report->window == ::GetForegroundWindow()) {
        target_.isSelection = true;
        startCapture(report->window, identity);
      } else {
        openPopup("focusChanged", nullptr, true);
      }
      break;
  }
}

void DesktopIntegration::startCapture(HWND window, const AppIdentity& identity) {
  engineWindow_ = window;
  engineApp_ = identity;
  origin_ = EngineOrigin::popup;
  selectAllFallback_ = true;
  enterStep(EngineStep::releaseKeys);
  startTimer();
}

void DesktopIntegration::tryCopyFallbackOr(const char* status) {
  if (!selectAllFallback_) {
    finishCapture(status);
    return;
  }
  selectAllFallback_ = false;
  sendChord('A');
  enterStep(EngineStep::selectAllThenCopy);
}

void DesktopIntegration::tickCapture(DWORD elapsed) {
  switch (step_) {
    case EngineStep::releaseKeys: {
      if (anyModifierHeld(key_) && elapsed < 1500) return;
      if (::GetForegroundWindow() != engineWindow_) {
        finishCapture("focusChanged");
        return;
      }
      if (!saveClipboard(mainWindow_, savedClipboard_)) {
        finishCapture("clipboard");
        return;
      }
      clipboardSaved_ = true;
      if (!openClipboardPatiently(mainWindow_)) {
        finishCapture("clipboard");
        return;
      }
      ::EmptyClipboard();
      ::CloseClipboard();
      expectedSequence_ = ::GetClipboardSequenceNumber();
      sendChord('C');
      enterStep(EngineStep::awaitCopy);
      return;
    }
    case EngineStep::awaitCopy: {
      if (::GetClipboardSequenceNumber() == expectedSequence_) {
        if (elapsed >= (selectAllFallback_ ? 400u : 1000u)) tryCopyFallbackOr("empty");
        return;
      }
      if (!::OpenClipboard(mainWindow_)) {
        if (elapsed >= 1000) finishCapture("clipboard");
        return;
      }
      std::optional<std::wstring> wide;
      {
        ClipboardCloser closer;
        wide = clipboardText();
      }
      if (!wide) {
        finishCapture("notText");
        return;
      }
      std::string text = toUtf8(*wide);
      wipe(*wide);
      if (text.empty()) {
        tryCopyFallbackOr("empty");
        return;
      }
      finishCapture("captured", &text);
      wipe(text);
      return;
    }
    case EngineStep::selectAllThenCopy: {
      if (elapsed < 80) return;
      if (::GetForegroundWindow() != engineWindow_) {
        finishCapture("focusChanged");
        return;
      }
      target_.isSelection = false;
      target_.selectedAll = true;
      expectedSequence_ = ::GetClipboardSequenceNumber();
      sendChord('C');
      enterStep(EngineStep::awaitCopy);
      return;
    }
    default:
      return;
  }
}

void DesktopIntegration::finishCapture(const char* status, std::string* text) {
  stopTimer();
  if (clipboardSaved_) restoreClipboard(mainWindow_, savedClipboard_);
  resetEngine();
  openPopup(status, text, target_.isSelection);
}

void DesktopIntegration::openPopup(const char* status, std::string* text, bool selection) {
  EncodableMap request{
      {EncodableValue("status"), EncodableValue(status)},
      {EncodableValue("selection"), EncodableValue(selection)},
      {EncodableValue("appName"), EncodableValue(toUtf8(target_.app.name))},
      {EncodableValue("via"), EncodableValue(target_.viaShortcut ? "shortcut" : "button")},
      {EncodableValue("selectedAll"), EncodableValue(target_.selectedAll)},
  };
  if (text && !text->empty()) {
    EncodableValue& slot = request[EncodableValue("text")];
    slot = EncodableValue(std::string());
    slot.getIf<std::string>()->assign(*text);
  }
  PopupOpenRequest open{std::move(request), target_.field, target_.button, target_.window, target_.preferAbove};
  if (popup_) popup_->open(open);
  for (auto& entry : open.request) wipeValue(entry.second);
}

}  // namespace sorvane
