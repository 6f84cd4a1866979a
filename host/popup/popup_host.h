#pragma once

// The main process's side of the popup host: starts, supervises and stops
// the popup host process and talks to it over the link.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/encodable_value.h"
#include "base/win32_handles.h"
#include "host/popup/popup_ipc_window.h"
#include "host/popup/popup_window.h"

namespace sorvane {

// Rectangles in physical screen pixels.
struct PopupOpenRequest {
  // Passed on untouched to the popup card.
  EncodableMap request;
  RECT field{};
  RECT button{};
  HWND target = nullptr;
  bool preferAbove = false;
};

// Main thread only. At most one popup host process at a time, reused for
// every popup and replaced when it has died.
class PopupHost {
 public:
  // `delegate` is not owned and must outlive this object.
  explicit PopupHost(PopupWindow::Delegate& delegate);
  // Replies to "accept" completed afterwards are dropped; the process is
  // asked to quit and ended.
  ~PopupHost();
  PopupHost(const PopupHost&) = delete;
  PopupHost& operator=(const PopupHost&) = delete;

  // True when the process is alive, else whether a (throttled) launch
  // started one.
  bool ensureRunning();
  // Shows the popup with `request`; kept pending until the process has
  // said "hello" (a newer request replaces it).
  void open(const PopupOpenRequest& request);
  // Drops a pending open and hides the card; `notify` tells the card it
  // was closed.
  void hide(bool notify = false);
  // Hides the card and gives the focus to `target` if the card has it.
  void hideAndFocus(HWND target);
  void showAgain();
  // Asks the process to quit, then ends it if it has not within 500 ms.
  void stop();

  // For tests and diagnostics.
  DWORD processId() const { return processId_; }
  HWND peerWindow() const { return peer_; }
  HWND endpointWindow() const { return endpoint_.handle(); }
  bool hasPendingOpen() const { return pendingOpen_.has_value(); }

 private:
  bool isAlive() const;
  // The pending open holds captured text: wiped when it goes.
  void dropPendingOpen();
  bool launch();
  bool send(const char* name, const EncodableValue& value);
  void allowForeground() const;
  void handle(const std::string& name, const EncodableValue& value);

  PopupWindow::Delegate& delegate_;
  PopupIpcWindow endpoint_;
  win::UniqueKernelHandle job_;
  bool jobTried_ = false;
  win::UniqueKernelHandle process_;
  DWORD processId_ = 0;
  HWND peer_ = nullptr;
  DWORD lastLaunchTick_ = 0;
  std::optional<EncodableValue> pendingOpen_;
  // Reply objects of "accept" hold it weakly; it points back at this host.
  std::shared_ptr<PopupHost*> liveness_;
};

}  // namespace sorvane
