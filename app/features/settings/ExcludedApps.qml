import QtQuick
import Sorvane

// The apps kept free of the assistant while it works everywhere.
Column {
    id: excluded
    objectName: "excludedApps"
    readonly property var settings: AppScope.settings
    spacing: 12

    function openRunningApps() { openApps.open() }
    function openAddByName() { addApp.open() }

    LabelWithTip {
        text: "Except in these apps"
        tip: "The Sorvane button doesn't appear there, and the shortcut is left to the app."
        font: AppTheme.titleSmall
    }

    Flow {
        width: parent.width
        spacing: 8
        Repeater {
            model: excluded.settings.excludedApps
            AppListChip {
                required property var modelData
                objectName: "excluded-" + modelData.executable
                text: modelData.name
                tip: modelData.executable
                deletable: true
                deleteTip: "Use Sorvane in " + modelData.name + " again"
                onDeleteRequested: excluded.settings.stopExcludingApp(modelData.name, modelData.executable)
            }
        }
        AppListChip {
            objectName: "excludedAddOpen"
            text: "Add from open apps"
            iconName: "web_asset"
            onClicked: excluded.openRunningApps()
        }
        AppListChip {
            objectName: "excludedAddByName"
            text: "Add by name"
            iconName: "add"
            onClicked: excluded.openAddByName()
        }
    }

    OpenAppsDialog {
        id: openApps
        objectName: "excludedOpenApps"
        excludeMode: true
    }
    AddAppDialog {
        id: addApp
        objectName: "excludedAddApp"
        onAppChosen: function (name, executable) { excluded.settings.excludeApp(name, executable) }
    }
}
