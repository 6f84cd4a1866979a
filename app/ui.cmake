# The screens: the QML module "Sorvane" with the root and its scopes, the
# theme, the shell, the shared controls and the brand artwork, over thin C++
# adapters of the controllers. Every QML file is compiled into the library;
# screens find each other by type name or by their path under
# qrc:/qt/qml/Sorvane/ (the path here, relative to app/).

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick QuickControls2 Svg)

set(SORVANE_UI_SOURCES
  ui/ui_adapters.cpp
  ui/settings_adapter.cpp
  ui/history_list_model.cpp
  ui/ui_entry_points.cpp
  ui/ui_root.cpp
  ui/ui_runtime.cpp
  ui/ui_scopes.cpp
  theme/ui_theme_colors.cpp
)
add_library(sorvane_app_ui STATIC ${SORVANE_UI_SOURCES})
# Our warnings on our own files only: the QML compiler's generated C++
# shadows its own parameters.
get_target_property(_sorvane_warning_flags sorvane_warnings INTERFACE_COMPILE_OPTIONS)
set_source_files_properties(${SORVANE_UI_SOURCES} PROPERTIES COMPILE_OPTIONS "${_sorvane_warning_flags}")
set_target_properties(sorvane_app_ui PROPERTIES AUTOMOC ON)
# Our own headers use emit, forever and signals as plain names.
target_compile_definitions(sorvane_app_ui PUBLIC QT_NO_KEYWORDS)
# The generated type registrations include the headers by file name.
target_include_directories(sorvane_app_ui PRIVATE ui theme)
target_link_libraries(sorvane_app_ui
  PUBLIC sorvane_app sorvane_app_theme Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick
  PRIVATE Qt6::QuickControls2 Qt6::Svg)

# ---------------------------------------------------------------------------
# The screens' QML files. To add a screen, create its file (for example
# features/home/HomeScreen.qml, whose type is then HomeScreen) and add its
# path to this one list; the shell finds the six pages, the onboarding flow,
# the update dialog and notice and the account entry by their paths and
# shows a placeholder for any not listed yet.
set(SORVANE_SCREEN_QML
  features/home/HomeScreen.qml
  features/account/AccountScreen.qml
  features/account/ProfileCard.qml
  features/account/ManageCard.qml
  features/account/SignInButton.qml
  features/account/SignInPrompt.qml
  features/account/AccountFix.qml
  controls/AccountEntry.qml
  controls/AccountGradientBox.qml
  features/onboarding/OnboardingFlow.qml
  features/onboarding/StepTile.qml
  features/onboarding/StepHeading.qml
  features/onboarding/OnboardingNote.qml
  features/onboarding/WelcomeStep.qml
  features/onboarding/SignInStep.qml
  features/onboarding/ScopeStep.qml
  features/onboarding/DoneStep.qml
  features/settings/ScopeSelector.qml
  features/settings/AppPicker.qml
  features/settings/ExcludedApps.qml
  features/settings/AppListChip.qml
  features/settings/OpenAppsDialog.qml
  features/settings/AddAppDialog.qml
  features/write/WriteScreen.qml
  features/write/ShortcutBar.qml
  features/write/ReplaceDialog.qml
  features/write/ResultPlaceholder.qml
  features/write/ResultLoading.qml
  features/write/ResultError.qml
  features/create/CreateScreen.qml
  features/create/CreateResult.qml
  features/settings/SettingsScreen.qml
  features/settings/BackgroundSection.qml
  features/settings/AppearanceSection.qml
  features/settings/AccentSwatch.qml
  features/settings/FirstActionPicker.qml
  features/settings/FieldButtonSection.qml
  features/settings/ButtonPreview.qml
  features/settings/ShortcutSection.qml
  features/history/HistoryScreen.qml
  features/history/HistoryCard.qml
  features/history/HistoryDialog.qml
  features/update/UpdateDialog.qml
  features/update/UpdateNotice.qml
)

set(SORVANE_CORE_QML
  ui/SorvaneRoot.qml
  ui/OnboardingPlaceholder.qml
  theme/AppTheme.qml
  theme/ThemePalette.qml
  features/shell/AppShell.qml
  features/shell/TitleBar.qml
  features/shell/PageFrame.qml
  features/shell/SidebarItem.qml
  features/shell/ScreenPlaceholder.qml
  controls/BrandMark.qml
  controls/QuietButton.qml
  controls/QuietMenu.qml
  controls/PlainInput.qml
  controls/StatusMessage.qml
  controls/Skeleton.qml
  controls/SkeletonBox.qml
  controls/SkeletonLines.qml
  controls/PrivacyNote.qml
  controls/CenteredLabel.qml
  controls/WavesPainter.qml
  controls/NoteArt.qml
  controls/SectionCard.qml
  controls/LabelWithTip.qml
  controls/InfoTip.qml
  controls/SwitchRow.qml
  controls/ThemeToggle.qml
  controls/Icon.qml
  controls/IconButton.qml
  controls/AppButton.qml
  controls/AppCard.qml
  controls/AppTextField.qml
  controls/AppToolTip.qml
  controls/AppChip.qml
  controls/Toast.qml
  controls/AppSwitch.qml
  controls/SegmentedControl.qml
  controls/ControlsGallery.qml
)
set_source_files_properties(theme/AppTheme.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)

qt_add_qml_module(sorvane_app_ui
  URI Sorvane
  VERSION 1.0
  RESOURCE_PREFIX /qt/qml
  NO_PLUGIN
  QML_FILES ${SORVANE_CORE_QML} ${SORVANE_SCREEN_QML}
)
# The brand images under qrc:/assets/brand/, as the artwork's paths name them.
qt_add_resources(sorvane_app_ui sorvane_brand
  PREFIX /
  BASE ${PROJECT_SOURCE_DIR}
  FILES ${PROJECT_SOURCE_DIR}/assets/brand/icon.svg ${PROJECT_SOURCE_DIR}/assets/brand/icon_small.svg
        ${PROJECT_SOURCE_DIR}/assets/brand/logo.svg ${PROJECT_SOURCE_DIR}/assets/brand/logo_white.svg
)

include(popup/popup_ui.cmake)

# The Windows Qt has no QtTest; the Windows edition's screens are tested
# through sorvane.exe (host/tests).
if(SORVANE_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_subdirectory(ui/tests)
endif()
