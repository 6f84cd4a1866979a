/*
 * Carries values between the C++ settings and QML: getters read the wrapped settings and convert
 * with qml(), setters convert back with model() and write only if the result maps to a stored
 * value. Setters emit nothing themselves; the settings' listener runs refresh(), which compares
 * the listed properties with their last seen copies and emits the signals of those that differ.
 * Getters, setters and comparisons expand from the one settings list, so a new type in it needs
 * its own qml() overload and, if it can be written, a model() one. The choice lists are built
 * afresh on each read and have no signal.
 */
#include "app/ui/settings_adapter.h"

#include <QColor>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/writing_catalog.h"
#include "app/state/app_settings.h"

namespace sorvane {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

// The settings' values as QML holds them, and back.
bool qml(bool value) { return value; }
QString qml(const std::string& value) { return text(value); }
// An absent value becomes a null QString, which compares equal to an empty one, so refresh() sees
// no change between the two.
QString qml(const std::optional<std::string>& value) { return value ? text(*value) : QString(); }
// The list is rebuilt on each read; refresh() compares lists by content, so a rebuilt list of the
// same apps in the same order raises no signal.
QVariantList qml(const std::vector<TargetApp>& apps) {
  QVariantList list;
  for (const TargetApp& app : apps) {
    list.append(QVariantMap{{"name", text(app.name())}, {"executable", text(app.executable())}});
  }
  return list;
}

// An optional even where conversion cannot fail, so that the one setter macro can test the result
// of any overload.
std::optional<bool> model(bool value) { return value; }
std::optional<std::string> model(const QString& value) { return value.toStdString(); }

// Each mirror holds its settings enumeration's members in the same order.
#define SORVANE_SETTING_ENUM(E)                                                     \
  UiSettings::E qml(sorvane::E value) { return static_cast<UiSettings::E>(value); } \
  std::optional<sorvane::E> model(UiSettings::E value) {                            \
    auto index = static_cast<std::size_t>(value);                                   \
    if (index >= enumEntries<sorvane::E>().size()) return std::nullopt;             \
    return static_cast<sorvane::E>(value);                                          \
  }
// Conversion is by position: UiSettings::ThemeMode::Dark is 2 and becomes member 2 of the
// settings' enumeration. On the way back an index past the table gives nullopt; -1 turns into a
// huge unsigned number, so the single comparison refuses it too.
SORVANE_SETTING_ENUM(ThemeMode)
SORVANE_SETTING_ENUM(WorkScope)
SORVANE_SETTING_ENUM(ShortcutPreset)
SORVANE_SETTING_ENUM(AccentColor)
SORVANE_SETTING_ENUM(ButtonIcon)
SORVANE_SETTING_ENUM(ButtonAnimation)
SORVANE_SETTING_ENUM(HistoryRetention)
SORVANE_SETTING_ENUM(WritingAction)
SORVANE_SETTING_ENUM(Tone)
#undef SORVANE_SETTING_ENUM

template <class E>
QVariant valueOf(E member) {
  // The variant holds the mirror enum, the type registered with Q_ENUM, so QML can compare it with
  // a property or a named key.
  return QVariant::fromValue(qml(member));
}

// Icon names of the Material font: the settings name the rounded style.
QString plainIcon(std::string_view name) {
  QString icon = text(name);
  // The suffix is 8 characters long: "edit_rounded" becomes "edit", and a name without it passes
  // unchanged.
  if (icon.endsWith(QStringLiteral("_rounded"))) icon.chop(8);
  return icon;
}

TargetApp targetApp(const QString& name, const QString& executable) {
  return TargetApp(name.toStdString(), executable.toStdString());
}

}  // namespace

// The first refresh() brings the seen copies from the list's initial values to the stored ones.
// Nothing can be connected yet, so the signals it emits reach no one.
UiSettings::UiSettings(AppSettings& settings) : settings_(settings) {
  refresh();
  subscription_ = settings_.addListener([this] { refresh(); });
}

// Reads the list alone, not a settings object. Inside this member function `ThemeMode::System`
// names the mirror enum, so the map holds the same types as the properties.
QVariantMap UiSettings::listedDefaults() {
  QVariantMap defaults;
#define SORVANE_DEFAULT(Type, name, Name, initial) \
  defaults.insert(QStringLiteral(#name), QVariant::fromValue<Type>(initial));
#define SORVANE_VIEW_DEFAULT(Type, name, initial) \
  defaults.insert(QStringLiteral(#name), QVariant::fromValue<Type>(initial));
  SORVANE_SETTINGS_LIST(SORVANE_DEFAULT, SORVANE_VIEW_DEFAULT)
#undef SORVANE_DEFAULT
#undef SORVANE_VIEW_DEFAULT
  return defaults;
}

void UiSettings::refresh() {
// The seen copy is updated before the signal goes out: a handler that changes another setting may
// re-enter refresh(), which then finds this property up to date and does not signal it twice.
#define SORVANE_SETTING_REFRESH(name)              \
  if (auto fresh = name(); fresh != seen_##name) { \
    seen_##name = std::move(fresh);                \
    Q_EMIT name##Changed();                        \
  }
#define SORVANE_REFRESH(Type, name, Name, initial) SORVANE_SETTING_REFRESH(name)
// Read-only settings are compared too, since they change without a setter here.
#define SORVANE_VIEW_REFRESH(Type, name, initial) SORVANE_SETTING_REFRESH(name)
  SORVANE_SETTINGS_LIST(SORVANE_REFRESH, SORVANE_VIEW_REFRESH)
#undef SORVANE_REFRESH
#undef SORVANE_VIEW_REFRESH
#undef SORVANE_SETTING_REFRESH
}

// Trailing return types: `Type` names the mirror enums of the class.
#define SORVANE_GETTER(Type, name, Name, initial) \
  auto UiSettings::name() const->Type { return qml(settings_.name()); }
#define SORVANE_VIEW_GETTER(Type, name, initial) \
  auto UiSettings::name() const->Type { return qml(settings_.name()); }
SORVANE_SETTINGS_LIST(SORVANE_GETTER, SORVANE_VIEW_GETTER)
#undef SORVANE_GETTER
#undef SORVANE_VIEW_GETTER

#define SORVANE_SETTER(Type, name, Name, initial)                 \
  void UiSettings::set##Name(Type value) {                        \
    if (auto stored = model(value)) settings_.set##Name(*stored); \
  }
#define SORVANE_VIEW_SETTER(Type, name, initial)
SORVANE_SETTINGS_LIST(SORVANE_SETTER, SORVANE_VIEW_SETTER)
#undef SORVANE_SETTER
#undef SORVANE_VIEW_SETTER

QString UiSettings::shortcutLabel() const { return text(label(settings_.shortcutPreset())); }
// A colour with full alpha has the top bit set, so it comes out as a negative int with the same
// bits: 0xFF0000FF reads as -16776961.
int UiSettings::accentArgb() const { return static_cast<int>(color(settings_.accentColor())); }

QVariantList UiSettings::accentColors() const {
  QVariantList list;
  for (const auto& entry : enumEntries<sorvane::AccentColor>()) {
    // fromRgba() keeps the alpha part, which QColor's plain constructor from a number would
    // ignore.
    list.append(QVariantMap{{"value", valueOf(entry.member)},
                            {"label", text(entry.label)},
                            {"argb", static_cast<int>(entry.color)},
                            {"color", QColor::fromRgba(entry.color)}});
  }
  return list;
}

QVariantList UiSettings::buttonIcons() const {
  QVariantList list;
  for (const auto& entry : enumEntries<sorvane::ButtonIcon>()) {
    list.append(QVariantMap{
        {"value", valueOf(entry.member)}, {"label", text(entry.label)}, {"icon", plainIcon(entry.iconName)}});
  }
  return list;
}

QVariantList UiSettings::buttonAnimations() const {
  QVariantList list;
  for (const auto& entry : enumEntries<sorvane::ButtonAnimation>()) {
    list.append(QVariantMap{
        {"value", valueOf(entry.member)}, {"label", text(entry.label)}, {"description", text(entry.description)}});
  }
  return list;
}

QVariantList UiSettings::historyRetentions() const {
  QVariantList list;
  for (const auto& entry : enumEntries<sorvane::HistoryRetention>()) {
    list.append(QVariantMap{{"value", valueOf(entry.member)}, {"label", text(entry.label)}});
  }
  return list;
}

QVariantList UiSettings::shortcutPresets() const {
  QVariantList list;
  for (const auto& entry : enumEntries<sorvane::ShortcutPreset>()) {
    list.append(QVariantMap{{"value", valueOf(entry.member)}, {"label", text(entry.label)}});
  }
  return list;
}

QVariantList UiSettings::tones() const {
  QVariantList list;
  for (sorvane::Tone tone : allMembers<sorvane::Tone>()) {
    list.append(QVariantMap{{"value", valueOf(tone)}, {"label", text(label(tone))}});
  }
  return list;
}

// Chosen and ordered by hand, with grammar first although Rewrite leads the enumeration: the
// values come out as 1, 0, 2. setPopupAction() is not bound to these three; it accepts any member.
QVariantList UiSettings::popupActions() const {
  QVariantList list;
  for (sorvane::WritingAction tool :
       {sorvane::WritingAction::fixGrammar, sorvane::WritingAction::rewrite, sorvane::WritingAction::adjustTone}) {
    list.append(QVariantMap{
        {"value", valueOf(tool)}, {"label", text(shortLabel(tool))}, {"description", text(description(tool))}});
  }
  return list;
}

void UiSettings::completeSetup() { settings_.completeSetup(); }
void UiSettings::restartSetup() { settings_.restartSetup(); }
// The changed list comes back through the listener and refresh(), not from this call.
void UiSettings::addApp(const QString& name, const QString& executable) {
  settings_.addApp(targetApp(name, executable));
}
void UiSettings::removeApp(const QString& name, const QString& executable) {
  settings_.removeApp(targetApp(name, executable));
}
void UiSettings::toggleApp(const QString& name, const QString& executable) {
  settings_.toggleApp(targetApp(name, executable));
}
void UiSettings::excludeApp(const QString& name, const QString& executable) {
  settings_.excludeApp(targetApp(name, executable));
}
void UiSettings::stopExcludingApp(const QString& name, const QString& executable) {
  settings_.stopExcludingApp(targetApp(name, executable));
}
// Only the executable is known here, so it fills the name of the TargetApp as well.
bool UiSettings::isAppSelected(const QString& executable) const {
  return settings_.isAppSelected(targetApp(executable, executable));
}
bool UiSettings::isAppExcluded(const QString& executable) const {
  return settings_.isAppExcluded(targetApp(executable, executable));
}

}  // namespace sorvane
