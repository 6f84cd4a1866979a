import QtQuick
import Sorvane

// Steps the theme mode system -> light -> dark -> system and stores it.
IconButton {
    id: toggle
    readonly property var settings: AppScope.settings
    readonly property int mode: settings ? settings.themeMode : AppSettings.System
    readonly property var modes: [
        { icon: "brightness_auto", name: "System theme", next: AppSettings.Light },
        { icon: "light_mode", name: "Light theme", next: AppSettings.Dark },
        { icon: "dark_mode", name: "Dark theme", next: AppSettings.System }
    ]
    readonly property var current: modes[mode] || modes[AppSettings.System]

    objectName: "themeToggle"
    iconName: current.icon
    tip: current.name + " (" + "click" + " to change)"
    onClicked: settings.setThemeMode(current.next)
}
