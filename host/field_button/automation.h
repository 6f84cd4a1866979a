#pragma once

// The little of UI Automation the field button needs, behind an interface
// of its own: the real client over COM on Windows, and a fake element tree
// for tests (Wine 8 has no UI Automation client). Everything here is called
// on the button thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/field_button/geometry.h"

namespace sorvane {

// A top-level or child window, as the window system's handle value.
using WindowId = std::uintptr_t;
using ProcessId = std::uint32_t;

inline constexpr int kEditControlType = 50004;
inline constexpr int kDocumentControlType = 50030;

// What an element says about itself, read in one go. A property that could
// not be read makes the whole read fail.
struct ElementFacts {
  ProcessId processId = 0;
  int controlType = 0;
  bool isPassword = false;
  bool isEnabled = false;
  bool hasValuePattern = false;
  // Meaningful only with the Value pattern.
  bool isReadOnly = false;
  bool hasTextPattern = false;
  std::wstring frameworkId;
  std::wstring ariaProperties;
  // 0 when the element has no window of its own.
  WindowId nativeWindow = 0;
};

// One element; shared ownership stands for UI Automation's reference count.
class AutomationElement {
 public:
  virtual ~AutomationElement() = default;

  virtual std::optional<ElementFacts> facts() = 0;
  // Physical screen pixels; none when it cannot be read.
  virtual std::optional<ScreenRect> boundingRect() = 0;
  // None when the query failed.
  virtual std::optional<bool> hasKeyboardFocus() = 0;

  // Text pattern: the text of each selected range, each at most `maxUnits`
  // long; none without the pattern or when it cannot be read.
  virtual std::optional<std::vector<std::wstring>> selectionTexts(std::size_t maxUnits) = 0;
  // Text pattern: the whole document's text, at most `maxUnits` long.
  virtual std::optional<std::wstring> documentText(std::size_t maxUnits) = 0;
  // Value pattern: the value; none without the pattern.
  virtual std::optional<std::wstring> valueText() = 0;
};

using ElementPtr = std::shared_ptr<AutomationElement>;

class Automation {
 public:
  virtual ~Automation() = default;

  // The element with the keyboard focus, on the whole desktop.
  virtual ElementPtr focusedElement() = 0;
  // The first descendant of `window` that is an Edit and has the keyboard
  // focus.
  virtual ElementPtr focusedEditIn(WindowId window) = 0;
  // `window` has at least one Edit or Document descendant.
  virtual bool hasTextElements(WindowId window) = 0;
};

}  // namespace sorvane
