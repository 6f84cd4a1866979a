import QtQuick
import Sorvane

// The theme mode and the accent colour; the whole window follows either at
// once.
SectionCard {
    id: section
    objectName: "appearanceSection"
    readonly property var settings: AppScope.settings

    title: "Appearance"
    iconName: "palette"
    tip: "The Sorvane button in other apps uses the accent color too."

    Column {
        width: parent.width
        spacing: 14
        SegmentedControl {
            objectName: "themeModeControl"
            segments: [
                { value: AppSettings.System, label: "System", icon: "brightness_auto" },
                { value: AppSettings.Light, label: "Light", icon: "light_mode" },
                { value: AppSettings.Dark, label: "Dark", icon: "dark_mode" }
            ]
            currentValue: section.settings.themeMode
            onChosen: function (value) { section.settings.setThemeMode(value) }
        }
        Text {
            text: "Accent color"
            font: AppTheme.titleSmall
            color: AppTheme.colors.onSurface
        }
        Flow {
            objectName: "accentPicker"
            width: parent.width
            spacing: 10
            Repeater {
                model: section.settings.accentColors
                AccentSwatch {
                    required property var modelData
                    objectName: "accent-" + modelData.label
                    accent: modelData.color
                    label: modelData.label
                    selected: section.settings.accentColor === modelData.value
                    onClicked: section.settings.setAccentColor(modelData.value)
                }
            }
        }
    }
}
