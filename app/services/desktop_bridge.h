#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/enum_names.h"
#include "app/services/history_store.h"
#include "app/state/app_settings.h"
#include "app/state/source_app.h"
#include "base/channels/desktop_channel_contract.h"
#include "base/notifier.h"
#include "base/task.h"

namespace sorvane {

class BinaryMessenger;

// The outcome of one capture as the host names it; travels by member name.
// Unknown or missing names read as `unsupported`.
enum class ShortcutStatus {
  captured,      // the selected text was read; the event carries it
  empty,         // nothing was selected, or the copy produced no text
  notText,       // the selection is not text
  notAllowed,    // the foreground application is outside the chosen scope
  elevated,      // the foreground application runs with higher rights
  unsupported,   // the application cannot be read for another reason
  self,          // pressed in Sorvane's own window
  focusChanged,  // the foreground window changed before the text was read
  clipboard,     // another application held the clipboard
  noWindow,      // there was no foreground window
};

struct ShortcutStatusEntry {
  ShortcutStatus member;
  std::string_view name;
};

template <>
struct EnumTable<ShortcutStatus> {
  static constexpr std::array<ShortcutStatusEntry, 10> entries{{
      {ShortcutStatus::captured, "captured"},
      {ShortcutStatus::empty, "empty"},
      {ShortcutStatus::notText, "notText"},
      {ShortcutStatus::notAllowed, "notAllowed"},
      {ShortcutStatus::elevated, "elevated"},
      {ShortcutStatus::unsupported, "unsupported"},
      {ShortcutStatus::self, "self"},
      {ShortcutStatus::focusChanged, "focusChanged"},
      {ShortcutStatus::clipboard, "clipboard"},
      {ShortcutStatus::noWindow, "noWindow"},
  }};
};

// One shortcut result reported by the host.
struct ShortcutEvent {
  ShortcutStatus status = ShortcutStatus::unsupported;
  std::optional<SourceApp> app{};
  std::optional<std::string> text{};
};

// A request from the host to show the settings; it carries nothing.
struct SettingsRequest {};

// What became of the last request to register the global shortcut.
enum class ShortcutRegistration {
  disabled,     // no shortcut is wanted
  ok,           // the host registered it
  inUse,        // another program owns that key combination
  failed,       // the host refused it for another reason, or answered an error
  unavailable,  // the host has no desktop channel
};

// How the floating field button looks in other applications.
struct FieldButtonStyle {
  AccentColor accent = AccentColor::tolvik;
  ButtonIcon icon = ButtonIcon::sparkle;
  ButtonAnimation animation = ButtonAnimation::subtle;

  friend bool operator==(const FieldButtonStyle&, const FieldButtonStyle&) = default;
  std::size_t hash() const;
};

// What became of a request to put text back into another application.
enum class ReplaceOutcome { replaced, appClosed, couldNotFocus, busy, clipboardBusy };

struct ReplaceOutcomeEntry {
  ReplaceOutcome member;
  std::string_view name;
};

template <>
struct EnumTable<ReplaceOutcome> {
  static constexpr std::array<ReplaceOutcomeEntry, 5> entries{{
      {ReplaceOutcome::replaced, "replaced"},
      {ReplaceOutcome::appClosed, "appClosed"},
      {ReplaceOutcome::couldNotFocus, "couldNotFocus"},
      {ReplaceOutcome::busy, "busy"},
      {ReplaceOutcome::clipboardBusy, "clipboardBusy"},
  }};
};

// The app's client of the host's "tolvik/desktop" channel: one operation per
// host method, each turning the reply into a plain value, and three streams
// for what the host reports on its own. A host without the channel (the
// Linux edition today) is a normal case: every operation then has a defined
// value instead of failing. Except where an operation says otherwise, an
// error reply of the host fails the task with std::runtime_error.
//
// Created once per process, kept for its life. Creating it installs the
// handler for the host's calls on the channel; destroying it removes that
// handler. The messenger must outlive it. Calls still waiting for the host
// when the bridge is destroyed may finish afterwards; they touch only the
// messenger. Loop thread only.
class WindowsDesktopBridge {
 public:
  static constexpr std::string_view kChannel = desktop_channel::kName;
  static constexpr std::string_view kUpdateReadyText = "A new version is ready. Click to open Sorvane and update.";

  // `messenger` is the app side.
  explicit WindowsDesktopBridge(BinaryMessenger& messenger);
  ~WindowsDesktopBridge();
  WindowsDesktopBridge(const WindowsDesktopBridge&) = delete;
  WindowsDesktopBridge& operator=(const WindowsDesktopBridge&) = delete;

  // Registers `preset` as the global shortcut, or releases it when none.
  // Never fails: a host error gives `failed`, no channel `unavailable`.
  Task<ShortcutRegistration> setShortcut(std::optional<ShortcutPreset> preset);
  // `executables` are the excluded programs when `everywhere`, else the only
  // allowed ones.
  Task<void> setAllowedApps(bool everywhere, std::vector<std::string> executables);
  Task<void> setFieldButton(bool enabled, FieldButtonStyle style);
  // False when the host refused the start-with-Windows change. Never fails:
  // a host error gives false, no channel true. `startWithWindows` none
  // leaves the host's startup entry alone.
  Task<bool> setBackground(bool runInBackground, std::optional<bool> startWithWindows);
  // Colours are 32-bit ARGB.
  Task<void> setTitleBar(std::uint32_t background, bool dark, std::uint32_t text);
  // A tray notification that an update is ready, titled `title`.
  Task<void> notify(std::string title);
  // Pastes `text` into the window `windowId` in place of its selection. No
  // channel gives `appClosed`. `text` is wiped once it has been sent.
  Task<ReplaceOutcome> replaceSelection(std::string text, std::int64_t windowId);
  // The host answered a replaceSelection call with "not implemented": it
  // cannot paste into other applications (the Linux host today).
  bool replaceUnavailable() const { return streams_->replaceUnavailable; }
  // The applications with open windows, in the host's order; entries that
  // do not read as an application are skipped. No channel: empty.
  Task<std::vector<TargetApp>> listRunningApps();
  // Ends the host process.
  Task<void> quit();

  // Never closed.
  EventStream<ShortcutEvent>& events() { return streams_->events; }
  EventStream<SettingsRequest>& settingsRequests() { return streams_->settingsRequests; }
  EventStream<HistoryEntry>& historyEntries() { return streams_->historyEntries; }

 private:
  // Shared with the handler registered on the messenger, which may see a
  // call queued before the bridge was destroyed.
  struct Streams {
    EventStream<ShortcutEvent> events;
    EventStream<SettingsRequest> settingsRequests;
    EventStream<HistoryEntry> historyEntries;
    bool replaceUnavailable = false;
  };

  BinaryMessenger& messenger_;
  std::shared_ptr<Streams> streams_ = std::make_shared<Streams>();
};

}  // namespace sorvane

template <>
struct std::hash<sorvane::FieldButtonStyle> {
  std::size_t operator()(const sorvane::FieldButtonStyle& style) const { return style.hash(); }
};
