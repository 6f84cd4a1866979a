/*
 * Carries named values between two processes as WM_COPYDATA messages. send() encodes a name and a
 * value and waits for the answer; at the other end receive() checks the sender, decodes, queues
 * and answers 1, and a posted message later makes deliver() run the handler. A slow handler
 * therefore does not hold up the sender of its own message. The encoded bytes and the queued
 * values are wiped after use, because they may hold captured text.
 */
#include "host/popup/popup_ipc_window.h"

#include <memory>
#include <span>
#include <vector>

#include "base/secure_buffer.h"
#include "base/standard_codec.h"

namespace sorvane {
namespace {

bool registerClass() {
  // The first result is remembered, a failure too. A class that already exists counts as
  // registered.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // Messages during creation get the default handling; the constructor installs windowProc once
    // the window has the pointer to its object.
    windowClass.lpfnWndProc = ::DefWindowProcW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kPopupIpcWindowClass;
    return ::RegisterClassExW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

}  // namespace

void wipeStrings(EncodableValue& value) {
  if (auto* text = value.getIf<std::string>()) {
    wipe(*text);
  } else if (auto* list = value.asList()) {
    for (EncodableValue& item : *list) wipeStrings(item);
  } else if (auto* map = value.asMap()) {
    // Keys are const inside the map; the values hold the texts.
    for (auto& [key, item] : *map) wipeStrings(item);
  }
}

EncodableValue encodeRect(const RECT& rect) {
  return EncodableList{
      EncodableValue(static_cast<std::int32_t>(rect.left)), EncodableValue(static_cast<std::int32_t>(rect.top)),
      EncodableValue(static_cast<std::int32_t>(rect.right)), EncodableValue(static_cast<std::int32_t>(rect.bottom))};
}

RECT decodeRect(const EncodableValue* value) {
  const EncodableList* list = value ? value->asList() : nullptr;
  // {10, 20, 110, 50} comes back as it went; three items, or one that is no integer, give all
  // zeros.
  if (!list || list->size() != 4) return {};
  LONG parts[4];
  for (std::size_t i = 0; i < 4; ++i) {
    std::optional<std::int32_t> part = (*list)[i].asInt32();
    if (!part) return {};
    parts[i] = *part;
  }
  return {parts[0], parts[1], parts[2], parts[3]};
}

EncodableValue encodeWindow(HWND window) { return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(window)); }

HWND decodeWindow(const EncodableValue* value) {
  std::optional<std::int64_t> number = value ? value->asInt64() : std::nullopt;
  return number ? reinterpret_cast<HWND>(static_cast<std::intptr_t>(*number)) : nullptr;
}

PopupIpcWindow::PopupIpcWindow(Handler handler) : handler_(std::move(handler)) {
  if (!registerClass()) return;
  window_.reset(::CreateWindowExW(0, kPopupIpcWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr));
  if (!window_) return;
  ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrW(window_.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PopupIpcWindow::windowProc));
}

PopupIpcWindow::~PopupIpcWindow() {
  *alive_ = false;
  // Messages sent while the window is being destroyed then go to DefWindowProcW and not to a
  // half-destroyed object.
  if (window_) ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
  window_.reset();
  for (auto& [name, value] : queue_) wipeStrings(value);
}

bool PopupIpcWindow::send(HWND peer, const std::string& name, const EncodableValue& value) const {
  if (!window_ || !peer || !::IsWindow(peer)) return false;
  std::vector<std::uint8_t> bytes = encodeMessage(EncodableList{EncodableValue(name), value});
  COPYDATASTRUCT data{};
  data.dwData = kPopupLinkTag;
  data.cbData = static_cast<DWORD>(bytes.size());
  data.lpData = bytes.data();
  DWORD_PTR answer = 0;
  // The time-out keeps a stuck peer from blocking this thread for good. Messages sent by other
  // threads can still come in during the wait, which works because receive() only queues them.
  LRESULT sent =
      ::SendMessageTimeoutW(peer, WM_COPYDATA, reinterpret_cast<WPARAM>(window_.get()), reinterpret_cast<LPARAM>(&data),
                            SMTO_ABORTIFHUNG, kPopupIpcSendTimeoutMs, &answer);
  // Only the encoded copy goes; wiping `value` is left to the caller.
  wipe(bytes);
  return sent != 0 && answer == 1;
}

LRESULT CALLBACK PopupIpcWindow::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<PopupIpcWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self) {
    if (message == WM_COPYDATA) {
      return self->receive(reinterpret_cast<HWND>(wparam), reinterpret_cast<const COPYDATASTRUCT*>(lparam));
    }
    if (message == kPopupIpcDeliverMessage) {
      self->deliver();
      return 0;
    }
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT PopupIpcWindow::receive(HWND sender, const COPYDATASTRUCT* data) {
  if (!data || data->dwData != kPopupLinkTag || !data->lpData || peerProcess_ == 0) return 0;
  // Windows is asked which process owns the sending window; a message from any process but the
  // peer is dropped and answered 0, which send() reports as a failure.
  DWORD senderProcess = 0;
  if (!sender || !::GetWindowThreadProcessId(sender, &senderProcess) || senderProcess != peerProcess_) return 0;
  DecodeResult<EncodableValue> decoded =
      decodeMessage(std::span(static_cast<const std::uint8_t*>(data->lpData), data->cbData));
  if (!decoded) return 0;
  EncodableList* pair = decoded->asList();
  if (!pair || pair->size() != 2 || !(*pair)[0].asString()) {
    wipeStrings(*decoded);
    return 0;
  }
  // The decoded copy is queued because the sender's memory is valid only during this call.
  queue_.emplace_back(*(*pair)[0].asString(), std::move((*pair)[1]));
  wipeStrings(*decoded);
  ::PostMessageW(window_.get(), kPopupIpcDeliverMessage, 0, 0);
  return 1;
}

void PopupIpcWindow::deliver() {
  std::deque<std::pair<std::string, EncodableValue>> batch;
  // Takes everything at once, so messages that arrive during a handler go to a later round. With
  // two queued, the first posted message delivers both and the second finds nothing.
  batch.swap(queue_);
  // A handler may destroy this object (the process is quitting); the rest
  // of the batch is then only wiped.
  std::shared_ptr<bool> alive = alive_;
  for (auto& [name, value] : batch) {
    if (*alive && handler_) {
      try {
        handler_(name, value);
      } catch (...) {
        // Nothing may unwind through the window procedure; a failed
        // handler loses only its own message.
      }
    }
    // Delivered values are wiped once their handler is done with them.
    wipeStrings(value);
  }
}

}  // namespace sorvane
