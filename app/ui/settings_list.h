#pragma once

// Every setting the screens see, one line each: its QML type, its name
// (the settings' own, which is also the QML property's), the name with a
// capital for its setter, and the value a fresh settings object holds.
// settings_adapter.h expands the list into a typed property with its own
// change signal. The list is one macro, expanded with a macro for each
// kind of line (moc reads an included file only once, so the list cannot be
// a file included once per expansion):
//
// SETTING(Type, name, Name, initial)   read and written by the screens
// VIEW(Type, name, initial)            read only: kept by the settings
//                                      without a plain setter (lists,
//                                      storage problems) or made from others
//
// Adding a setting: one line here, the model's getter and setter in
// app_settings.h, and, for an enumeration, its QML mirror in
// settings_adapter.h.

#define SORVANE_SETTINGS_LIST(SETTING, VIEW) \
  SETTING(bool, setupComplete, SetupComplete, false) \
  SETTING(ThemeMode, themeMode, ThemeMode, ThemeMode::System) \
  SETTING(WorkScope, scope, Scope, WorkScope::Everywhere) \
  SETTING(QString, translateLanguage, TranslateLanguage, QStringLiteral("English")) \
  SETTING(bool, shortcutEnabled, ShortcutEnabled, true) \
  SETTING(ShortcutPreset, shortcutPreset, ShortcutPreset, ShortcutPreset::CtrlShiftSpace) \
  SETTING(bool, fieldButtonEnabled, FieldButtonEnabled, true) \
  SETTING(AccentColor, accentColor, AccentColor, AccentColor::Tolvik) \
  SETTING(ButtonIcon, buttonIcon, ButtonIcon, ButtonIcon::Sparkle) \
  SETTING(ButtonAnimation, buttonAnimation, ButtonAnimation, ButtonAnimation::Subtle) \
  SETTING(bool, historyEnabled, HistoryEnabled, false) \
  SETTING(HistoryRetention, historyRetention, HistoryRetention, HistoryRetention::Month) \
  SETTING(WritingAction, popupAction, PopupAction, WritingAction::Rewrite) \
  SETTING(Tone, popupTone, PopupTone, Tone::Professional) \
  SETTING(bool, runInBackground, RunInBackground, true) \
  SETTING(bool, startWithWindows, StartWithWindows, true) \
  VIEW(QString, storageError, QString()) \
  VIEW(QVariantList, selectedApps, QVariantList()) \
  VIEW(QVariantList, excludedApps, QVariantList()) \
  VIEW(QString, notifiedVersion, QString()) \
  VIEW(QString, scopeSummary, QStringLiteral("Everywhere on Windows"))
