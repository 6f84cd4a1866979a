# The popup card on Qt Quick, in the screens' library: its adapter over the
# popup controller, the root that the "popupMain" entry point builds on the
# Qt engine's window, and its QML files under qrc:/qt/qml/Sorvane/popup/.
# Included from ui.cmake, after the QML module exists.

set(SORVANE_POPUP_UI_SOURCES popup/ui_popup.cpp popup/popup_card_screens.cpp)
target_sources(sorvane_app_ui PRIVATE ${SORVANE_POPUP_UI_SOURCES})
set_source_files_properties(${SORVANE_POPUP_UI_SOURCES} PROPERTIES COMPILE_OPTIONS "${_sorvane_warning_flags}")
target_include_directories(sorvane_app_ui PRIVATE popup)
target_link_libraries(sorvane_app_ui PUBLIC sorvane_app_popup)

qt_target_qml_sources(sorvane_app_ui
  QML_FILES
    popup/PopupApp.qml
    popup/PopupCard.qml
    popup/PopupToolChips.qml
    popup/PopupButton.qml
    popup/PopupTextPanel.qml
)

# Benchmarks of the card (scripts/bench): the opening to its first frame,
# the suggestion to its frame, and the popup process's idle memory.
if(SORVANE_BENCHMARKS AND SORVANE_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_executable(popup_card_bench popup/bench/popup_card_bench.cpp)
  target_link_libraries(popup_card_bench PRIVATE
    sorvane_app_ui sorvane_engine_qt sorvane_fake_sorvane_api sorvane_popup_test_host sorvane_credentials_test_host
    benchmark::benchmark sorvane_warnings)
  add_executable(popup_idle_memory popup/bench/popup_idle_memory.cpp)
  target_link_libraries(popup_idle_memory PRIVATE
    sorvane_app_ui sorvane_engine_qt sorvane_popup_test_host sorvane_credentials_test_host sorvane_warnings)
endif()
