#pragma once

// The UI engine sorvane.exe was built with (CMake picks the file): the Qt
// Quick engine with the real screens, or the headless engine where no Qt
// for Windows was at hand.

#include <memory>

#include "engine/entry_point.h"
#include "engine/windows_view.h"

namespace sorvane {

class ProgramEngine {
 public:
  ProgramEngine() = default;
  ProgramEngine(const ProgramEngine&) = delete;
  ProgramEngine& operator=(const ProgramEngine&) = delete;
  virtual ~ProgramEngine() = default;

  virtual WindowsEngine engine() = 0;
  // The app module's entry points as this engine runs them.
  virtual EntryPointLookup entryPoints() = 0;
};

// Sets the engine up for this process, before any window. An engine that
// cannot start says so (a message box in the main process, a line on
// standard error in both) and ends the process with exit code 1.
std::unique_ptr<ProgramEngine> startProgramEngine(bool mainProcess);

}  // namespace sorvane
