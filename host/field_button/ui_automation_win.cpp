#include "host/field_button/ui_automation_win.h"

#include <windows.h>
// Need the types windows.h declares.
#include <oleauto.h>
#include <uiautomationclient.h>

#include <utility>

#include "host/field_button/ui_automation_text.h"

namespace sorvane {

namespace {

// Owns one COM reference.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }

 private:
  T* p_ = nullptr;
};

// Owns a BSTR; wiped before it is freed, as it may hold the user's text.
class Bstr {
 public:
  Bstr() = default;
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() {
    if (b_) {
      ::SecureZeroMemory(b_, ::SysStringByteLen(b_));
      ::SysFreeString(b_);
    }
  }
  BSTR* put() { return &b_; }
  std::wstring text(std::size_t maxUnits = std::wstring::npos) const {
    if (!b_) return {};
    std::size_t length = ::SysStringLen(b_);
    return std::wstring(b_, std::min(length, maxUnits));
  }

 private:
  BSTR b_ = nullptr;
};

// Cuts a rectangle of doubles to whole pixels.
ScreenRect pixels(const RECT& r) { return {int(r.left), int(r.top), int(r.right), int(r.bottom)}; }

class UiaElement final : public AutomationElement {
 public:
  explicit UiaElement(ComPtr<IUIAutomationElement> element) : element_(std::move(element)) {}

  std::optional<ElementFacts> facts() override {
    ElementFacts facts;
    int processId = 0;
    BOOL password = FALSE, enabled = FALSE;
    UIA_HWND native = nullptr;
    if (FAILED(element_->get_CurrentProcessId(&processId)) ||
        FAILED(element_->get_CurrentControlType(&facts.controlType)) ||
        FAILED(element_->get_CurrentIsPassword(&password)) || FAILED(element_->get_CurrentIsEnabled(&enabled))) {
      return std::nullopt;
    }
    facts.processId = static_cast<ProcessId>(processId);
    facts.isPassword = password != FALSE;
    facts.isEnabled = enabled != FALSE;
    ComPtr<IUIAutomationValuePattern> value;
    if (SUCCEEDED(element_->GetCurrentPatternAs(UIA_ValuePatternId, IID_IUIAutomationValuePattern, value.putVoid())) &&
        value) {
      facts.hasValuePattern = true;
      BOOL readOnly = FALSE;
      if (FAILED(value->get_CurrentIsReadOnly(&readOnly))) return std::nullopt;
      facts.isReadOnly = readOnly != FALSE;
    }
    ComPtr<IUIAutomationTextPattern> text;
    facts.hasTextPattern =
        SUCCEEDED(element_->GetCurrentPatternAs(UIA_TextPatternId, kIidUiAutomationTextPattern, text.putVoid())) &&
        text;
    Bstr framework, aria;
    if (SUCCEEDED(element_->get_CurrentFrameworkId(framework.put()))) facts.frameworkId = framework.text();
    if (SUCCEEDED(element_->get_CurrentAriaProperties(aria.put()))) facts.ariaProperties = aria.text();
    if (SUCCEEDED(element_->get_CurrentNativeWindowHandle(&native))) {
      facts.nativeWindow = reinterpret_cast<WindowId>(native);
    }
    return facts;
  }

  std::optional<ScreenRect> boundingRect() override {
    RECT rect{};
    if (FAILED(element_->get_CurrentBoundingRectangle(&rect))) return std::nullopt;
    return pixels(rect);
  }

  std::optional<bool> hasKeyboardFocus() override {
    BOOL focused = FALSE;
    if (FAILED(element_->get_CurrentHasKeyboardFocus(&focused))) return std::nullopt;
    return focused != FALSE;
  }

  std::optional<std::vector<std::wstring>> selectionTexts(std::size_t maxUnits) override {
    ComPtr<IUIAutomationTextPattern> pattern = textPattern();
    if (!pattern) return std::nullopt;
    ComPtr<IUIAutomationTextRangeArray> ranges;
    if (FAILED(pattern->GetSelection(ranges.put())) || !ranges) return std::nullopt;
    int count = 0;
    if (FAILED(ranges->get_Length(&count))) return std::nullopt;
    std::vector<std::wstring> texts;
    for (int i = 0; i < count; ++i) {
      ComPtr<IUIAutomationTextRange> range;
      if (FAILED(ranges->GetElement(i, range.put())) || !range) continue;
      Bstr text;
      if (SUCCEEDED(range->GetText(static_cast<int>(maxUnits), text.put()))) texts.push_back(text.text(maxUnits));
    }
    return texts;
  }

  std::optional<std::wstring> documentText(std::size_t maxUnits) override {
    ComPtr<IUIAutomationTextPattern> pattern = textPattern();
    if (!pattern) return std::nullopt;
    ComPtr<IUIAutomationTextRange> document;
    if (FAILED(pattern->get_DocumentRange(document.put())) || !document) return std::nullopt;
    Bstr text;
    if (FAILED(document->GetText(static_cast<int>(maxUnits), text.put()))) return std::nullopt;
    return text.text(maxUnits);
  }

  std::optional<std::wstring> valueText() override {
    ComPtr<IUIAutomationValuePattern> pattern;
    if (FAILED(element_->GetCurrentPatternAs(UIA_ValuePatternId, IID_IUIAutomationValuePattern, pattern.putVoid())) ||
        !pattern) {
      return std::nullopt;
    }
    Bstr value;
    if (FAILED(pattern->get_CurrentValue(value.put()))) return std::nullopt;
    return value.text();
  }

 private:
  ComPtr<IUIAutomationTextPattern> textPattern() {
    ComPtr<IUIAutomationTextPattern> pattern;
    if (FAILED(element_->GetCurrentPatternAs(UIA_TextPatternId, kIidUiAutomationTextPattern, pattern.putVoid()))) {
      pattern.reset();
    }
    return pattern;
  }

  ComPtr<IUIAutomationElement> element_;
};

VARIANT intVariant(int value) {
  VARIANT variant;
  ::VariantInit(&variant);
  variant.vt = VT_I4;
  variant.lVal = value;
  return variant;
}

VARIANT boolVariant(bool value) {
  VARIANT variant;
  ::VariantInit(&variant);
  variant.vt = VT_BOOL;
  variant.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return variant;
}

class UiaAutomation final : public Automation {
 public:
  explicit UiaAutomation(ComPtr<IUIAutomation> automation) : automation_(std::move(automation)) {}

  ElementPtr focusedElement() override {
    ComPtr<IUIAutomationElement> element;
    if (FAILED(automation_->GetFocusedElement(element.put())) || !element) return nullptr;
    return std::make_shared<UiaElement>(std::move(element));
  }

  ElementPtr focusedEditIn(WindowId window) override {
    ComPtr<IUIAutomationCondition> isEdit, isFocused, both;
    if (!propertyCondition(UIA_ControlTypePropertyId, intVariant(kEditControlType), isEdit) ||
        !propertyCondition(UIA_HasKeyboardFocusPropertyId, boolVariant(true), isFocused) ||
        FAILED(automation_->CreateAndCondition(isEdit.get(), isFocused.get(), both.put()))) {
      return nullptr;
    }
    return findFirst(window, both.get());
  }

  bool hasTextElements(WindowId window) override {
    ComPtr<IUIAutomationCondition> isEdit, isDocument, either;
    if (!propertyCondition(UIA_ControlTypePropertyId, intVariant(kEditControlType), isEdit) ||
        !propertyCondition(UIA_ControlTypePropertyId, intVariant(kDocumentControlType), isDocument) ||
        FAILED(automation_->CreateOrCondition(isEdit.get(), isDocument.get(), either.put()))) {
      return false;
    }
    return findFirst(window, either.get()) != nullptr;
  }

 private:
  bool propertyCondition(PROPERTYID property, VARIANT value, ComPtr<IUIAutomationCondition>& condition) {
    return SUCCEEDED(automation_->CreatePropertyCondition(property, value, condition.put())) && condition;
  }

  ElementPtr findFirst(WindowId window, IUIAutomationCondition* condition) {
    ComPtr<IUIAutomationElement> root, found;
    if (FAILED(automation_->ElementFromHandle(reinterpret_cast<UIA_HWND>(window), root.put())) || !root) return nullptr;
    if (FAILED(root->FindFirst(TreeScope_Descendants, condition, found.put())) || !found) return nullptr;
    return std::make_shared<UiaElement>(std::move(found));
  }

  ComPtr<IUIAutomation> automation_;
};

}  // namespace

std::unique_ptr<Automation> createUiAutomation() {
  ComPtr<IUIAutomation> automation;
  if (FAILED(::CoCreateInstance(CLSID_CUIAutomation8, nullptr, CLSCTX_INPROC_SERVER, IID_IUIAutomation,
                                automation.putVoid())) &&
      FAILED(::CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER, IID_IUIAutomation,
                                automation.putVoid()))) {
    return nullptr;
  }
  if (!automation) return nullptr;
  return std::make_unique<UiaAutomation>(std::move(automation));
}

}  // namespace sorvane
