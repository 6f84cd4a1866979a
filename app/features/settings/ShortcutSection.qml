import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// The global shortcut: on or off, its key combination, and what the host
// made of the last registration (a taken combination, a refusal, or no
// shortcut on this host at all).
SectionCard {
    id: section
    objectName: "shortcutSection"
    readonly property var settings: AppScope.settings
    readonly property var desktop: AppScope.desktop

    title: "Keyboard shortcut"
    iconName: "keyboard"
    subtitle: "Press it while typing, in any app. It uses the selected text, or the whole text box if nothing is selected.\n\nYour clipboard is put back right after, and your typing is never recorded. Text in another app changes only when you click Accept or \"Replace in…\"."
    switchComponent: Component {
        AppSwitch {
            objectName: "shortcutSwitch"
            value: section.settings.shortcutEnabled
            Accessible.name: section.title
            onSwitched: function (on) { section.settings.setShortcutEnabled(on) }
        }
    }

    Column {
        width: parent.width
        spacing: 12
        Column {
            spacing: 4
            Text {
                text: "Shortcut"
                font: AppTheme.labelMedium
                color: presetMenu.enabled ? AppTheme.colors.primary : AppTheme.alpha(AppTheme.colors.onSurface, 0.38)
            }
            ComboBox {
                id: presetMenu
                objectName: "shortcutPresetMenu"
                width: 260
                height: 44
                enabled: section.settings.shortcutEnabled
                model: section.settings.shortcutPresets
                textRole: "label"
                valueRole: "value"
                currentIndex: section.settings.shortcutPreset
                Accessible.name: "Shortcut"
                onActivated: function (index) {
                    section.settings.setShortcutPreset(model[index].value)
                    currentIndex = Qt.binding(function () { return section.settings.shortcutPreset })
                }
                font: AppTheme.bodyLarge
                leftPadding: 42
                contentItem: Text {
                    text: presetMenu.displayText
                    font: presetMenu.font
                    color: presetMenu.enabled ? AppTheme.colors.onSurface : AppTheme.alpha(AppTheme.colors.onSurface, 0.38)
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                indicator: Icon {
                    x: presetMenu.width - width - 12
                    y: (presetMenu.height - height) / 2
                    name: presetMenu.popup.visible ? "arrow_drop_up" : "arrow_drop_down"
                    size: 24
                    color: AppTheme.muted
                }
                background: Rectangle {
                    radius: AppTheme.fieldRadius
                    color: "transparent"
                    border.width: presetMenu.activeFocus ? AppTheme.fieldFocusBorder : 1
                    border.color: presetMenu.activeFocus ? AppTheme.colors.primary : AppTheme.colors.outline
                    opacity: presetMenu.enabled ? 1 : 0.5
                    Icon {
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        name: "keyboard_command_key"
                        size: 20
                        color: AppTheme.muted
                    }
                }
                delegate: ItemDelegate {
                    required property var modelData
                    required property int index
                    width: presetMenu.width
                    highlighted: presetMenu.highlightedIndex === index
                    contentItem: Text {
                        text: modelData.label
                        font: AppTheme.bodyLarge
                        color: AppTheme.colors.onSurface
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        color: parent.highlighted ? AppTheme.alpha(AppTheme.colors.onSurface, 0.08)
                               : (index === section.settings.shortcutPreset ? AppTheme.colors.secondaryContainer : "transparent")
                    }
                }
                popup.background: Rectangle {
                    radius: 8
                    color: AppTheme.colors.surfaceContainer
                    border.width: 1
                    border.color: AppTheme.colors.outlineVariant
                }
            }
        }
        StatusMessage {
            objectName: "shortcutProblem"
            visible: section.settings.shortcutEnabled && section.desktop.shortcutProblem !== ""
            width: parent.width
            kind: "error"
            text: section.desktop.shortcutProblem
        }
    }
}
