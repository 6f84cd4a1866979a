/*
 * Builds the headless program engine, which keeps no state: the process role is ignored, and entry
 * points come straight from `findEntryPoint`.
 */
#include "engine/headless/headless_engine.h"
#include "host/main/program_engine.h"

namespace sorvane {
namespace {

class HeadlessProgramEngine final : public ProgramEngine {
 public:
  WindowsEngine engine() override { return headlessWindowsEngine(); }
  EntryPointLookup entryPoints() override { return &findEntryPoint; }
};

}  // namespace

std::unique_ptr<ProgramEngine> startProgramEngine(bool) { return std::make_unique<HeadlessProgramEngine>(); }

}  // namespace sorvane
