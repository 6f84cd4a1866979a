import QtQuick
import Sorvane

// Steps the theme mode system -> light -> dark -> system and stores it.
IconButton {
    id: toggle
    readonly property var settings: AppScope.settings
    readonly property string mode: settings ? settings.themeMode : "system"
    readonly property var modes: ({
        "system": { icon: "brightness_auto", name: "System theme", next: "light" },
        "light": { icon: "light_mode", name: "Light theme", next: "dark" },
        "dark": { icon: "dark_mode", name: "Dark theme", next: "system" }
    })
    readonly property var current: modes[mode] || modes["system"]

    objectName: "themeToggle"
    iconName: current.icon
    tip: current.name + " (" + "click" + " to change)"
    onClicked: settings.setThemeMode(current.next)
}
