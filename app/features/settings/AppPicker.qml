import QtQuick
import Sorvane

// The apps the assistant works in while the scope is "selected apps": the
// popular ones as filter chips, every other selected app, and the two ways
// to add one.
Column {
    id: picker
    objectName: "appPicker"
    readonly property var settings: AppScope.settings
    readonly property var popularApps: [
        { name: "Microsoft Word", executable: "WINWORD.EXE" },
        { name: "Outlook", executable: "OUTLOOK.EXE" },
        { name: "Microsoft Teams", executable: "ms-teams.exe" },
        { name: "Slack", executable: "slack.exe" },
        { name: "Google Chrome", executable: "chrome.exe" },
        { name: "Microsoft Edge", executable: "msedge.exe" },
        { name: "Notepad", executable: "notepad.exe" },
        { name: "Notion", executable: "Notion.exe" },
        { name: "Visual Studio Code", executable: "Code.exe" }
    ]
    readonly property int selectedCount: settings.selectedApps.length
    // Selected apps that no popular chip stands for; executables compare
    // ignoring case, as the settings do.
    readonly property var otherSelected: {
        var popular = popularApps.map(function (app) { return app.executable.toLowerCase() })
        return settings.selectedApps.filter(function (app) {
            return popular.indexOf(app.executable.toLowerCase()) < 0
        })
    }
    spacing: 12

    function openRunningApps() { openApps.open() }
    function openAddByName() { addApp.open() }

    Row {
        spacing: 8
        Text {
            text: "Choose apps"
            font: AppTheme.titleSmall
            color: AppTheme.colors.onSurface
            anchors.baseline: count.baseline
        }
        Text {
            id: count
            objectName: "pickerCount"
            text: picker.selectedCount > 0 ? picker.selectedCount + " selected" : "None selected yet"
            font: AppTheme.bodyMedium
            color: picker.selectedCount > 0 ? AppTheme.muted : AppTheme.colors.error
        }
    }

    Flow {
        width: parent.width
        spacing: 8
        Repeater {
            model: picker.popularApps
            AppListChip {
                required property var modelData
                objectName: "popular-" + modelData.executable
                text: modelData.name
                tip: modelData.executable
                checkable: true
                // Reading selectedApps makes the binding follow the settings.
                checked: picker.settings.selectedApps.length >= 0 && picker.settings.isAppSelected(modelData.executable)
                onClicked: picker.settings.toggleApp(modelData.name, modelData.executable)
            }
        }
        Repeater {
            model: picker.otherSelected
            AppListChip {
                required property var modelData
                objectName: "selected-" + modelData.executable
                text: modelData.name
                tip: modelData.executable
                checked: true
                deletable: true
                deleteTip: "Remove " + modelData.name
                onDeleteRequested: picker.settings.removeApp(modelData.name, modelData.executable)
            }
        }
        AppListChip {
            objectName: "pickerAddOpen"
            text: "Add from open apps"
            iconName: "web_asset"
            onClicked: picker.openRunningApps()
        }
        AppListChip {
            objectName: "pickerAddByName"
            text: "Add by name"
            iconName: "add"
            onClicked: picker.openAddByName()
        }
    }

    OpenAppsDialog {
        id: openApps
        objectName: "pickerOpenApps"
        excludeMode: false
    }
    AddAppDialog {
        id: addApp
        objectName: "pickerAddApp"
        onAppChosen: function (name, executable) { picker.settings.addApp(name, executable) }
    }
}
