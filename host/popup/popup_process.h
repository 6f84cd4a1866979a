#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/encodable_value.h"
#include "engine/entry_point.h"
#include "host/popup/popup_ipc_window.h"
#include "host/popup/popup_window.h"

namespace sorvane {

struct PopupProcessOptions {
  // Ends the process once the main process's link window is gone. Only
  // tests that prove the job object alone ends the process turn it off.
  bool watchdog = true;
  // The card's engine: its views and the message loop it needs.
  WindowsEngine engine = headlessWindowsEngine();
};

// The popup host process: its link with the main process whose link window
// is `mainLinkWindow`, the card window, and the "accept" requests waiting
// for the main process's answer. UI thread only.
class PopupProcess final : public PopupWindow::Delegate {
 public:
  PopupProcess(HWND mainLinkWindow, EntryPointLookup lookup,
               EngineViewFactory createView = &createHeadlessEngineView);
  // Every "accept" still waiting is answered {"ok": false, "error": "gone"}.
  ~PopupProcess() override;

  // Steps up to the "hello"; false when the process cannot serve (exit 1).
  bool start();

  void accept(std::string text, std::unique_ptr<MethodResultSink> reply) override;
  void openSettings() override;
  void openInTolvik(std::string text) override;
  void addHistory(EncodableValue entry) override;

  PopupWindow& window() { return window_; }

 private:
  void handle(const std::string& name, const EncodableValue& value);
  void allowForeground() const;

  HWND mainLink_;
  DWORD mainProcessId_ = 0;
  PopupWindow window_;
  PopupIpcWindow endpoint_;
  std::int64_t nextRequestId_ = 1;
  std::map<std::int64_t, std::unique_ptr<MethodResultSink>> waiting_;
};

// The popup host role of the executable, for the main process whose link
// window has the handle `mainLinkWindow`; returns the process's exit code:
// 1 when the main process cannot be reached, else the code the loop ended
// with. The card's engine runs the entry point "popupMain" found by `lookup`.
int runPopupProcess(std::uint64_t mainLinkWindow, const EntryPointLookup& lookup,
                    const PopupProcessOptions& options = {});

}  // namespace sorvane
