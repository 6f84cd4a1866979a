#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/enum_names.h"
#include "app/services/settings_store.h"
#include "app/services/writing_catalog.h"
#include "base/json.h"
#include "base/notifier.h"
#include "base/task.h"

namespace sorvane {

// Follow Windows, always light, always dark.
enum class ThemeMode { system, light, dark };

enum class WorkScope {
  everywhere,    // every application except the excluded ones
  selectedApps,  // only the selected applications
};

// The global shortcut. `modifiers` are Windows hot-key bits (Alt 1, Ctrl 2,
// Shift 4); `key` is a Windows virtual-key code.
enum class ShortcutPreset { ctrlShiftSpace, ctrlAltR, altShiftR, ctrlShiftY };

// The app's accent, also the colour of the field button in other apps.
enum class AccentColor { tolvik, indigo, blue, teal, green, orange, rose, purple };

// The glyph of the field button.
enum class ButtonIcon { sparkle, pencil, wand, bubble };

// The motion of the field button.
enum class ButtonAnimation { off, subtle, lively };

// How long history entries stay stored.
enum class HistoryRetention { week, month, quarter, forever };

struct ThemeModeEntry {
  ThemeMode member;
  std::string_view name;
};
struct WorkScopeEntry {
  WorkScope member;
  std::string_view name;
};
struct ShortcutPresetEntry {
  ShortcutPreset member;
  std::string_view name;
  std::string_view label;
  int modifiers;
  int key;
};
struct AccentColorEntry {
  AccentColor member;
  std::string_view name;
  std::string_view label;
  std::uint32_t color;  // ARGB
};
struct ButtonIconEntry {
  ButtonIcon member;
  std::string_view name;
  std::string_view label;
  std::string_view iconName;  // rounded icon of the icon font
};
struct ButtonAnimationEntry {
  ButtonAnimation member;
  std::string_view name;
  std::string_view label;
  std::string_view description;
};
struct HistoryRetentionEntry {
  HistoryRetention member;
  std::string_view name;
  std::string_view label;
  std::optional<std::chrono::seconds> duration;  // none: kept forever
};

template <>
struct EnumTable<ThemeMode> {
  static constexpr std::array<ThemeModeEntry, 3> entries{{
      {ThemeMode::system, "system"},
      {ThemeMode::light, "light"},
      {ThemeMode::dark, "dark"},
  }};
};

template <>
struct EnumTable<WorkScope> {
  static constexpr std::array<WorkScopeEntry, 2> entries{{
      {WorkScope::everywhere, "everywhere"},
      {WorkScope::selectedApps, "selectedApps"},
  }};
};

template <>
struct EnumTable<ShortcutPreset> {
  static constexpr std::array<ShortcutPresetEntry, 4> entries{{
      {ShortcutPreset::ctrlShiftSpace, "ctrlShiftSpace", "Ctrl + Shift + Space", 6, 32},
      {ShortcutPreset::ctrlAltR, "ctrlAltR", "Ctrl + Alt + R", 3, 82},
      {ShortcutPreset::altShiftR, "altShiftR", "Alt + Shift + R", 5, 82},
      {ShortcutPreset::ctrlShiftY, "ctrlShiftY", "Ctrl + Shift + Y", 6, 89},
  }};
};

template <>
struct EnumTable<AccentColor> {
  static constexpr std::array<AccentColorEntry, 8> entries{{
      {AccentColor::tolvik, "tolvik", "Sorvane green", 0xFF02B026},
      {AccentColor::indigo, "indigo", "Indigo", 0xFF4F46E5},
      {AccentColor::blue, "blue", "Blue", 0xFF2563EB},
      {AccentColor::teal, "teal", "Teal", 0xFF0D9488},
      {AccentColor::green, "green", "Green", 0xFF16A34A},
      {AccentColor::orange, "orange", "Orange", 0xFFEA580C},
      {AccentColor::rose, "rose", "Rose", 0xFFE11D48},
      {AccentColor::purple, "purple", "Purple", 0xFF9333EA},
  }};
};

template <>
struct EnumTable<ButtonIcon> {
  static constexpr std::array<ButtonIconEntry, 4> entries{{
      {ButtonIcon::sparkle, "sparkle", "Sparkle", "auto_awesome_rounded"},
      {ButtonIcon::pencil, "pencil", "Pencil", "edit_rounded"},
      {ButtonIcon::wand, "wand", "Magic wand", "auto_fix_high_rounded"},
      {ButtonIcon::bubble, "bubble", "Chat bubble", "chat_bubble_rounded"},
  }};
};

template <>
struct EnumTable<ButtonAnimation> {
  static constexpr std::array<ButtonAnimationEntry, 3> entries{{
      {ButtonAnimation::off, "off", "Off", "No motion"},
      {ButtonAnimation::subtle, "subtle", "Subtle", "Fade, pop and hover"},
      {ButtonAnimation::lively, "lively", "Lively", "Adds glow pulses"},
  }};
};

template <>
struct EnumTable<HistoryRetention> {
  static constexpr std::array<HistoryRetentionEntry, 4> entries{{
      {HistoryRetention::week, "week", "7 days", std::chrono::seconds(604800)},
      {HistoryRetention::month, "month", "30 days", std::chrono::seconds(2592000)},
      {HistoryRetention::quarter, "quarter", "90 days", std::chrono::seconds(7776000)},
      {HistoryRetention::forever, "forever", "Forever", std::nullopt},
  }};
};

constexpr std::string_view label(ShortcutPreset value) { return enumEntry(value).label; }
constexpr int modifiers(ShortcutPreset value) { return enumEntry(value).modifiers; }
constexpr int key(ShortcutPreset value) { return enumEntry(value).key; }
constexpr std::string_view label(AccentColor value) { return enumEntry(value).label; }
constexpr std::uint32_t color(AccentColor value) { return enumEntry(value).color; }
constexpr std::string_view label(ButtonIcon value) { return enumEntry(value).label; }
constexpr std::string_view iconName(ButtonIcon value) { return enumEntry(value).iconName; }
constexpr std::string_view label(ButtonAnimation value) { return enumEntry(value).label; }
constexpr std::string_view description(ButtonAnimation value) { return enumEntry(value).description; }
constexpr std::string_view label(HistoryRetention value) { return enumEntry(value).label; }
constexpr std::optional<std::chrono::seconds> duration(HistoryRetention value) { return enumEntry(value).duration; }

// An entry of the selected or excluded application lists. Two entries are
// the same application when their executables match ignoring case.
class TargetApp {
 public:
  TargetApp(std::string name, std::string executable);

  const std::string& name() const { return name_; }
  const std::string& executable() const { return executable_; }

  // {"name", "executable"}. Reading needs both as text and a non-empty
  // executable; an empty name becomes the executable.
  static std::optional<TargetApp> fromJson(const Json& value);
  Json toJson() const;

  friend bool operator==(const TargetApp& a, const TargetApp& b) { return a.key_ == b.key_; }
  std::size_t hash() const { return std::hash<std::string>{}(key_); }

 private:
  std::string name_;
  std::string executable_;
  std::string key_;  // the executable, case-folded
};

// A version-4 UUID in lower-case hexadecimal, 8-4-4-4-12 digits.
std::string makeDeviceId();

// Every user choice, loaded once from the store and written back whole after
// each effective change. Storage problems never fail an operation: they show
// up as `storageError`. Loop thread only.
class AppSettings : public Notifier {
 public:
  // `store` may be null: then nothing is read or written.
  explicit AppSettings(std::unique_ptr<SettingsStore> store);
  ~AppSettings() override;

  // Once, before the settings are used. Never fails. A new device ID is saved
  // at once, unless the saved settings exist but could not be read: loading
  // never writes defaults over them.
  Task<void> load(std::optional<std::string> storageError);

  Json toJson() const;

  const std::optional<std::string>& storageError() const { return storageError_; }
  bool setupComplete() const { return setupComplete_; }
  ThemeMode themeMode() const { return themeMode_; }
  WorkScope scope() const { return scope_; }
  std::vector<TargetApp> selectedApps() const { return selectedApps_; }
  std::vector<TargetApp> excludedApps() const { return excludedApps_; }
  // Made on first use when there is none yet; kept in memory, not saved here.
  const std::string& deviceId() const;
  const std::optional<std::string>& notifiedVersion() const { return notifiedVersion_; }
  const std::string& translateLanguage() const { return translateLanguage_; }
  bool shortcutEnabled() const { return shortcutEnabled_; }
  ShortcutPreset shortcutPreset() const { return shortcutPreset_; }
  bool fieldButtonEnabled() const { return fieldButtonEnabled_; }
  AccentColor accentColor() const { return accentColor_; }
  ButtonIcon buttonIcon() const { return buttonIcon_; }
  ButtonAnimation buttonAnimation() const { return buttonAnimation_; }
  bool historyEnabled() const { return historyEnabled_; }
  HistoryRetention historyRetention() const { return historyRetention_; }
  WritingAction popupAction() const { return popupAction_; }
  Tone popupTone() const { return popupTone_; }
  bool runInBackground() const { return runInBackground_; }
  bool startWithWindows() const { return startWithWindows_; }

  // One line describing where the assistant works.
  std::string scopeSummary() const;

  bool isAppSelected(const TargetApp& app) const;
  bool isAppExcluded(const TargetApp& app) const;

  // Each notifies and saves only when the value changes.
  void setThemeMode(ThemeMode value);
  void setScope(WorkScope value);
  void setShortcutEnabled(bool value);
  void setShortcutPreset(ShortcutPreset value);
  void setFieldButtonEnabled(bool value);
  void setAccentColor(AccentColor value);
  void setButtonIcon(ButtonIcon value);
  void setButtonAnimation(ButtonAnimation value);
  void setHistoryEnabled(bool value);
  void setHistoryRetention(HistoryRetention value);
  void setPopupAction(WritingAction value);
  void setPopupTone(Tone value);
  void setRunInBackground(bool value);
  void setStartWithWindows(bool value);
  void setNotifiedVersion(std::string value);
  // Trimmed first; an empty result is ignored.
  void setTranslateLanguage(std::string_view value);

  // These two always notify and save.
  void completeSetup();
  void restartSetup();
  // completeSetup() for true, restartSetup() for false.
  void setSetupComplete(bool complete) { complete ? completeSetup() : restartSetup(); }

  void addApp(const TargetApp& app);
  void removeApp(const TargetApp& app);
  // Always notifies and saves.
  void toggleApp(const TargetApp& app);
  void excludeApp(const TargetApp& app);
  void stopExcludingApp(const TargetApp& app);

  // Saves requested and not finished yet.
  std::size_t pendingSaves() const { return life_->pendingSaves; }

 private:
  // Shared with the saves in flight, which may finish after the settings
  // object is gone.
  struct Life {
    std::size_t pendingSaves = 0;
  };

  void _changed();
  Task<void> _persist();
  void apply(const Json& object);

  template <class T>
  void assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    _changed();
  }

  std::unique_ptr<SettingsStore> store_;
  std::shared_ptr<Life> life_ = std::make_shared<Life>();
  std::optional<std::string> storageError_;
  bool setupComplete_ = false;
  ThemeMode themeMode_ = ThemeMode::system;
  WorkScope scope_ = WorkScope::everywhere;
  std::vector<TargetApp> selectedApps_;
  std::vector<TargetApp> excludedApps_;
  mutable std::optional<std::string> deviceId_;
  std::optional<std::string> notifiedVersion_;
  std::string translateLanguage_ = "English";
  bool shortcutEnabled_ = true;
  ShortcutPreset shortcutPreset_ = ShortcutPreset::ctrlShiftSpace;
  bool fieldButtonEnabled_ = true;
  AccentColor accentColor_ = AccentColor::tolvik;
  ButtonIcon buttonIcon_ = ButtonIcon::sparkle;
  ButtonAnimation buttonAnimation_ = ButtonAnimation::subtle;
  bool historyEnabled_ = false;
  HistoryRetention historyRetention_ = HistoryRetention::month;
  WritingAction popupAction_ = WritingAction::rewrite;
  Tone popupTone_ = Tone::professional;
  bool runInBackground_ = true;
  bool startWithWindows_ = true;
};

}  // namespace sorvane

template <>
struct std::hash<sorvane::TargetApp> {
  std::size_t operator()(const sorvane::TargetApp& app) const { return app.hash(); }
};
