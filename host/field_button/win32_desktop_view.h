#pragma once

// The tracker's view of the desktop, answered by Win32. Safe on any thread.

#include "host/field_button/desktop_view.h"

namespace sorvane {

class Win32DesktopView final : public DesktopView {
 public:
  WindowId foregroundWindow() override;
  bool isMinimised(WindowId window) override;
  WindowId rootOwner(WindowId window) override;
  ProcessId processOfWindow(WindowId window) override;
  bool isOwnProcess(ProcessId process) override;
  std::wstring processImagePath(ProcessId process) override;
  ProgramIdentity identityOf(const std::wstring& imagePath) override;
  bool isMoreElevated(ProcessId process) override;
  bool hasBrowserEngineChildren(WindowId window) override;
  std::optional<ScreenRect> frameBounds(WindowId window) override;
  double monitorScale(const ScreenRect& rect) override;
  std::wstring className(WindowId window) override;
  bool isMultilineEdit(WindowId window) override;
  std::uint32_t now() override;
};

}  // namespace sorvane
