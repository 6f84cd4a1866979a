#pragma once

// The settings as QML sees them: one typed property per setting, each with
// its own change signal, expanded from the one list in settings_list.h.
// Enumerations cross as QML enums of this type (`AppSettings.Dark`); their
// keys are the settings' member names with a capital first letter, as QML
// asks of enum keys, and their values the members' positions. Loop (GUI)
// thread only; must be destroyed before the settings it wraps.

#include <QtQml/qqml.h>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "app/ui/settings_list.h"
#include "base/notifier.h"

namespace sorvane {

class AppSettings;

class UiSettings final : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(AppSettings)
  QML_UNCREATABLE("The settings come from AppScope.settings")

 public:
  // Mirrors of the settings' enumerations, member for member in the same
  // order (a test holds them to the settings' tables).
  enum class ThemeMode { System, Light, Dark };
  Q_ENUM(ThemeMode)
  enum class WorkScope { Everywhere, SelectedApps };
  Q_ENUM(WorkScope)
  enum class ShortcutPreset { CtrlShiftSpace, CtrlAltR, AltShiftR, CtrlShiftY };
  Q_ENUM(ShortcutPreset)
  enum class AccentColor { Tolvik, Indigo, Blue, Teal, Green, Orange, Rose, Purple };
  Q_ENUM(AccentColor)
  enum class ButtonIcon { Sparkle, Pencil, Wand, Bubble };
  Q_ENUM(ButtonIcon)
  enum class ButtonAnimation { Off, Subtle, Lively };
  Q_ENUM(ButtonAnimation)
  enum class HistoryRetention { Week, Month, Quarter, Forever };
  Q_ENUM(HistoryRetention)
  enum class WritingAction {
    Rewrite,
    FixGrammar,
    AdjustTone,
    Translate,
    Shorter,
    Longer,
    Simpler,
    Reply,
    Email,
    Summarize,
    SmartReply,
    Proposal,
    SocialPost,
    Ask
  };
  Q_ENUM(WritingAction)
  enum class Tone { Professional, Friendly, Casual, Confident, Empathetic, Concise };
  Q_ENUM(Tone)

#define SORVANE_PROPERTY(Type, name, Name, initial) Q_PROPERTY(Type name READ name WRITE set##Name NOTIFY name##Changed)
#define SORVANE_VIEW_PROPERTY(Type, name, initial) Q_PROPERTY(Type name READ name NOTIFY name##Changed)
  SORVANE_SETTINGS_LIST(SORVANE_PROPERTY, SORVANE_VIEW_PROPERTY)
#undef SORVANE_PROPERTY
#undef SORVANE_VIEW_PROPERTY

  // Facts that follow one setting, notified with it.
  Q_PROPERTY(QString shortcutLabel READ shortcutLabel NOTIFY shortcutPresetChanged)
  Q_PROPERTY(int accentArgb READ accentArgb NOTIFY accentColorChanged)

  // The choices the screens offer, in the settings' order, each a map
  // with `value` (the enum) and `label`; accents add `argb` and `color`, icons `icon`
  // (a Material icon name), animations `description`.
  Q_PROPERTY(QVariantList accentColors READ accentColors CONSTANT)
  Q_PROPERTY(QVariantList buttonIcons READ buttonIcons CONSTANT)
  Q_PROPERTY(QVariantList buttonAnimations READ buttonAnimations CONSTANT)
  Q_PROPERTY(QVariantList historyRetentions READ historyRetentions CONSTANT)
  Q_PROPERTY(QVariantList shortcutPresets READ shortcutPresets CONSTANT)
  Q_PROPERTY(QVariantList tones READ tones CONSTANT)
  // The tools the popup may start with: `label` is the tool's short label,
  // `description` its tooltip.
  Q_PROPERTY(QVariantList popupActions READ popupActions CONSTANT)

 public:
  explicit UiSettings(AppSettings& settings);

  // Each listed setting's value in a fresh settings object, by name.
  static QVariantMap listedDefaults();

#define SORVANE_GETTER(Type, name, Name, initial) Type name() const;
#define SORVANE_VIEW_GETTER(Type, name, initial) Type name() const;
  SORVANE_SETTINGS_LIST(SORVANE_GETTER, SORVANE_VIEW_GETTER)
#undef SORVANE_GETTER
#undef SORVANE_VIEW_GETTER

  QString shortcutLabel() const;
  int accentArgb() const;
  QVariantList accentColors() const;
  QVariantList buttonIcons() const;
  QVariantList buttonAnimations() const;
  QVariantList historyRetentions() const;
  QVariantList shortcutPresets() const;
  QVariantList tones() const;
  QVariantList popupActions() const;

  // A value outside its enumeration is ignored.
#define SORVANE_SETTER(Type, name, Name, initial) Q_INVOKABLE void set##Name(Type value);
#define SORVANE_VIEW_SETTER(Type, name, initial)
  SORVANE_SETTINGS_LIST(SORVANE_SETTER, SORVANE_VIEW_SETTER)
#undef SORVANE_SETTER
#undef SORVANE_VIEW_SETTER

  Q_INVOKABLE void completeSetup();
  Q_INVOKABLE void restartSetup();
  Q_INVOKABLE void addApp(const QString& name, const QString& executable);
  Q_INVOKABLE void removeApp(const QString& name, const QString& executable);
  Q_INVOKABLE void toggleApp(const QString& name, const QString& executable);
  Q_INVOKABLE void excludeApp(const QString& name, const QString& executable);
  Q_INVOKABLE void stopExcludingApp(const QString& name, const QString& executable);
  Q_INVOKABLE bool isAppSelected(const QString& executable) const;
  Q_INVOKABLE bool isAppExcluded(const QString& executable) const;

 Q_SIGNALS:
#define SORVANE_SIGNAL(Type, name, Name, initial) void name##Changed();
#define SORVANE_VIEW_SIGNAL(Type, name, initial) void name##Changed();
  SORVANE_SETTINGS_LIST(SORVANE_SIGNAL, SORVANE_VIEW_SIGNAL)
#undef SORVANE_SIGNAL
#undef SORVANE_VIEW_SIGNAL

 private:
  // The settings notify once for any change; each property's signal fires
  // only when its own value moved.
  void refresh();

  AppSettings& settings_;
#define SORVANE_SEEN(Type, name, Name, initial) Type seen_##name = initial;
#define SORVANE_VIEW_SEEN(Type, name, initial) Type seen_##name = initial;
  SORVANE_SETTINGS_LIST(SORVANE_SEEN, SORVANE_VIEW_SEEN)
#undef SORVANE_SEEN
#undef SORVANE_VIEW_SEEN
  Subscription subscription_;
};

}  // namespace sorvane
