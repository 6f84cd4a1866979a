#pragma once

// What the field button's thread asks of the window system besides UI
// Automation, so that its decisions run and are tested without Win32.
// Button thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "host/field_button/automation.h"
#include "host/field_button/geometry.h"

namespace sorvane {

struct ProgramIdentity {
  // File name of the image, in the case found in its path.
  std::wstring executable;
  std::wstring name;
};

class DesktopView {
 public:
  virtual ~DesktopView() = default;

  virtual WindowId foregroundWindow() = 0;
  virtual bool isMinimised(WindowId window) = 0;
  // The window at the top of the owner chain (itself when it has no owner).
  virtual WindowId rootOwner(WindowId window) = 0;
  virtual ProcessId processOfWindow(WindowId window) = 0;
  // The host's main process or its popup host process.
  virtual bool isOwnProcess(ProcessId process) = 0;
  // Empty when the process cannot be read.
  virtual std::wstring processImagePath(ProcessId process) = 0;
  virtual ProgramIdentity identityOf(const std::wstring& imagePath) = 0;
  virtual bool isMoreElevated(ProcessId process) = 0;
  // Child windows of a browser engine, whose fields UI Automation often
  // misses.
  virtual bool hasBrowserEngineChildren(WindowId window) = 0;
  // The frame as the compositor draws it, else the window rectangle.
  virtual std::optional<ScreenRect> frameBounds(WindowId window) = 0;
  virtual double monitorScale(const ScreenRect& rect) = 0;
  virtual std::wstring className(WindowId window) = 0;
  // The window has the multi-line edit style.
  virtual bool isMultilineEdit(WindowId window) = 0;
  // Milliseconds, wrapping at 2^32.
  virtual std::uint32_t now() = 0;
};

}  // namespace sorvane
