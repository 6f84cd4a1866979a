#pragma once

// UI Automation as far as plain windows can answer it, for Wine 8, which
// has no UI Automation client: the focused element is the window with the
// keyboard focus in the foreground window's thread, an Edit when its class
// is "Edit", with its real rectangle, styles and text. So the button thread
// follows real focus changes in a real program.

#include <windows.h>

#include <memory>
#include <string>

#include "host/field_button/automation.h"

namespace sorvane::field_button_testing {

inline HWND focusOfForeground() {
  HWND foreground = ::GetForegroundWindow();
  if (!foreground) return nullptr;
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(foreground, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

class WindowElement final : public AutomationElement {
 public:
  explicit WindowElement(HWND window) : window_(window) {}

  std::optional<ElementFacts> facts() override {
    if (!::IsWindow(window_)) return std::nullopt;
    ElementFacts facts;
    DWORD process = 0;
    ::GetWindowThreadProcessId(window_, &process);
    facts.processId = process;
    wchar_t name[64] = {};
    ::GetClassNameW(window_, name, 64);
    bool edit = std::wstring(name) == L"Edit";
    LONG_PTR style = ::GetWindowLongPtrW(window_, GWL_STYLE);
    facts.controlType = edit ? kEditControlType : 50033;
    facts.isPassword = edit && (style & ES_PASSWORD) != 0;
    facts.isEnabled = ::IsWindowEnabled(window_) != FALSE;
    facts.hasValuePattern = edit;
    facts.isReadOnly = edit && (style & ES_READONLY) != 0;
    facts.frameworkId = L"Win32";
    facts.nativeWindow = reinterpret_cast<WindowId>(window_);
    return facts;
  }
  std::optional<ScreenRect> boundingRect() override {
    RECT r{};
    if (!::GetWindowRect(window_, &r)) return std::nullopt;
    return ScreenRect{int(r.left), int(r.top), int(r.right), int(r.bottom)};
  }
  std::optional<bool> hasKeyboardFocus() override { return focusOfForeground() == window_; }
  std::optional<std::vector<std::wstring>> selectionTexts(std::size_t) override { return std::nullopt; }
  std::optional<std::wstring> documentText(std::size_t) override { return std::nullopt; }
  std::optional<std::wstring> valueText() override {
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(window_, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) return std::nullopt;
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutW(window_, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                               SMTO_ABORTIFHUNG, 2000, &copied)) {
      return std::nullopt;
    }
    text.resize(copied);
    return text;
  }

 private:
  HWND window_;
};

class WindowFocusAutomation final : public Automation {
 public:
  ElementPtr focusedElement() override {
    HWND focus = focusOfForeground();
    return focus ? std::make_shared<WindowElement>(focus) : nullptr;
  }
  ElementPtr focusedEditIn(WindowId) override { return nullptr; }
  bool hasTextElements(WindowId) override { return true; }
};

}  // namespace sorvane::field_button_testing
