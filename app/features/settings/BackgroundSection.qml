import QtQuick
import Sorvane

// Whether Sorvane starts with Windows and stays running with its window
// closed; a refused start-up change shows an error line under them while
// the switch keeps the user's choice.
SectionCard {
    id: section
    objectName: "backgroundSection"
    readonly property var settings: AppScope.settings
    readonly property var desktop: AppScope.desktop

    title: "Startup and background"
    iconName: "power_settings_new"

    Column {
        width: parent.width
        spacing: 16
        SwitchRow {
            objectName: "startWithWindowsRow"
            width: parent.width
            text: "Start Sorvane when Windows starts"
            tip: "Opens in the background when you sign in, without showing its window."
            checked: section.settings.startWithWindows
            onToggled: function (on) { section.settings.setStartWithWindows(on) }
        }
        Rectangle { width: parent.width; height: AppTheme.dividerThickness; color: AppTheme.colors.divider }
        SwitchRow {
            objectName: "runInBackgroundRow"
            width: parent.width
            text: "Keep running when the window is closed"
            tip: section.settings.runInBackground
                 ? "Closing the window keeps Sorvane in the notification area. To quit, right-click its icon there and choose Quit Sorvane."
                 : "Closing the window quits Sorvane. The button and shortcut stop until you open it again."
            checked: section.settings.runInBackground
            onToggled: function (on) { section.settings.setRunInBackground(on) }
        }
        StatusMessage {
            objectName: "startupFailed"
            visible: section.desktop.startupFailed
            width: parent.width
            kind: "error"
            text: "Windows didn't let Sorvane change whether it starts when you sign in. Try again, or check Startup apps in Windows Settings."
        }
    }
}
