#pragma once

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/services/desktop_bridge.h"
#include "app/services/enum_names.h"
#include "app/services/history_store.h"
#include "base/binary_messenger.h"
#include "base/channels/popup_channel_contract.h"
#include "base/encodable_value.h"
#include "base/notifier.h"
#include "base/task.h"

namespace sorvane {

// The outcome of the host's text capture that opened the popup.
enum class PopupStatus {
  captured,      // text was read
  emptyField,    // the text box is empty
  empty,         // no text was found
  notText,       // the selection is not text
  clipboard,     // another application held the clipboard
  focusChanged,  // the user switched windows during the capture
};

struct PopupStatusEntry {
  PopupStatus member;
  std::string_view name;
};

template <>
struct EnumTable<PopupStatus> {
  using S = PopupStatus;
  static constexpr std::array<PopupStatusEntry, 6> entries{{
      {S::captured, "captured"},
      {S::emptyField, "emptyField"},
      {S::empty, "empty"},
      {S::notText, "notText"},
      {S::clipboard, "clipboard"},
      {S::focusChanged, "focusChanged"},
  }};
};

// One opening of the popup, as the host's "open" call describes it.
struct PopupRequest {
  std::string text{};     // the captured text; a secret-like user text
  std::string appName{};  // display name of the application, may be empty
  PopupStatus status = PopupStatus::empty;
  bool selection = false;    // the text is what the user selected, not the whole field
  bool viaShortcut = false;  // opened by the global shortcut, not the field button
  bool selectedAll = false;  // nothing was selected, so the host took the whole field

  // None when `arguments` is not a map. Inside a map, a value that is
  // missing or of another kind gives the field's default; "status" must name
  // a member exactly, "via" must be exactly "shortcut", and the three flags
  // count only when they are the boolean true.
  static std::optional<PopupRequest> fromArguments(const EncodableValue& arguments);

  friend bool operator==(const PopupRequest&, const PopupRequest&) = default;
};

// Reads the host's reply map of a replace: "ok" true is `replaced`; else
// "error" "gone", "focus" or "busy"; anything else, a reply of another kind
// and no reply at all (null) are `clipboardBusy`.
ReplaceOutcome replaceOutcomeOf(const EncodableValue& reply);

// A call on the popup channel that the host answered with an error (or with
// bytes that do not decode). A host without a handler is not a failure.
class PopupBridgeException : public std::runtime_error {
 public:
  PopupBridgeException(std::string method, std::string code, std::optional<std::string> message);

  const std::string& method() const { return method_; }
  const std::string& code() const { return code_; }
  const std::optional<std::string>& message() const { return message_; }

 private:
  std::string method_;
  std::string code_;
  std::optional<std::string> message_;
};

// The host said the popup window was hidden.
struct PopupClosed {
  friend bool operator==(const PopupClosed&, const PopupClosed&) = default;
};

// The popup process's client of "tolvik/popup". Creating it installs the
// handler for the host's calls ("open", "closed"); destroying it removes the
// handler and closes both streams. The messenger must outlive the bridge;
// calls in flight may end after the bridge is gone. Loop thread only.
//
// Every call yields nothing when the host has no handler for the channel
// (or the method); an error reply fails the call with PopupBridgeException.
class ChannelPopupBridge {
 public:
  static constexpr std::string_view kChannel = popup_channel::kName;

  explicit ChannelPopupBridge(BinaryMessenger& messenger);
  ~ChannelPopupBridge();
  ChannelPopupBridge(const ChannelPopupBridge&) = delete;
  ChannelPopupBridge& operator=(const ChannelPopupBridge&) = delete;

  // Each "open" whose argument is a map.
  EventStream<PopupRequest>& requests();
  // Each "closed".
  EventStream<PopupClosed>& closes();

  Task<void> ready();
  Task<void> show(double height, bool dark);
  Task<void> resize(double height);
  // `text` is wiped once it is on its way. Without a handler the outcome is
  // `clipboardBusy`.
  Task<ReplaceOutcome> accept(std::string text);
  Task<void> dismiss();
  Task<void> openSettings();
  // `text` is wiped once it is on its way.
  Task<void> openInTolvik(std::string text);
  Task<void> history(const HistoryEntry& entry);

 private:
  struct Inbound;

  BinaryMessenger& messenger_;
  std::shared_ptr<Inbound> inbound_;
};

}  // namespace sorvane
