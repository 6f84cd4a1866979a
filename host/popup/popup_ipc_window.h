#pragma once

// One end of the link between the main process and the popup host process:
// a message-only window that receives WM_COPYDATA from exactly one peer
// process and sends to the peer's window.

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/encodable_value.h"
#include "base/win32_handles.h"

namespace sorvane {

// "TOLV", most significant byte first.
inline constexpr ULONG_PTR kPopupLinkTag = 0x544F4C56;
inline constexpr wchar_t kPopupIpcWindowClass[] = L"SorvanePopupIpc";
// Posted to the own window to run the handler outside the sender's call.
inline constexpr UINT kPopupIpcDeliverMessage = WM_APP + 0x31;
inline constexpr UINT kPopupIpcSendTimeoutMs = 2000;

// The reading rules of the link's values: a rectangle is a list of four
// integers (anything else reads as zeros), a window handle a 64- or 32-bit
// integer (anything else reads as none).
EncodableValue encodeRect(const RECT& rect);
RECT decodeRect(const EncodableValue* value);
EncodableValue encodeWindow(HWND window);
HWND decodeWindow(const EncodableValue* value);

// Overwrites every string `value` holds (map keys aside) and empties it:
// link messages carry captured text and suggestions.
void wipeStrings(EncodableValue& value);

// UI thread only.
class PopupIpcWindow {
 public:
  using Handler = std::function<void(const std::string& name, const EncodableValue& value)>;

  explicit PopupIpcWindow(Handler handler);
  ~PopupIpcWindow();
  PopupIpcWindow(const PopupIpcWindow&) = delete;
  PopupIpcWindow& operator=(const PopupIpcWindow&) = delete;

  // None when the window could not be created.
  HWND handle() const { return window_.get(); }
  // Only messages from windows of this process are accepted; 0 accepts none.
  void setPeerProcess(DWORD processId) { peerProcess_ = processId; }
  DWORD peerProcess() const { return peerProcess_; }

  // Whether `peer` took the message (answered 1) within the time-out.
  bool send(HWND peer, const std::string& name, const EncodableValue& value) const;

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT receive(HWND sender, const COPYDATASTRUCT* data);
  void deliver();

  Handler handler_;
  win::UniqueWindow window_;
  DWORD peerProcess_ = 0;
  std::deque<std::pair<std::string, EncodableValue>> queue_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sorvane
