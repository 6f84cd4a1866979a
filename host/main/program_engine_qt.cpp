#include <windows.h>

#include <string>

#include "app/ui/ui_entry_points.h"
#include "engine/qt/qt_windows_engine.h"
#include "host/main/program_engine.h"

namespace sorvane {
namespace {

void tellUser(const std::wstring& message) {
  std::wstring text = L"Sorvane cannot start: its screens need Qt, which did not start.\n\n" + message +
                      L"\n\nReinstalling Sorvane puts the missing files back.";
  ::MessageBoxW(nullptr, text.c_str(), L"Sorvane", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// A popup host process never shows a box: the main process starts another
// one every few seconds, and the user has already been told by then.
void tellNobody(const std::wstring&) {}

class QtProgramEngine final : public ProgramEngine {
 public:
  explicit QtProgramEngine(bool mainProcess) : runtime_(mainProcess ? &tellUser : &tellNobody) {}
  WindowsEngine engine() override { return runtime_.engine(); }
  EntryPointLookup entryPoints() override { return &findUiEntryPoint; }

 private:
  QtWindowsRuntime runtime_;
};

}  // namespace

std::unique_ptr<ProgramEngine> startProgramEngine(bool mainProcess) {
  return std::make_unique<QtProgramEngine>(mainProcess);
}

}  // namespace sorvane
