import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Sorvane

// The applications with open windows, as the host lists them, one checkbox
// row each: in select mode a row toggles the app in the selected list, in
// exclude mode in the excluded list. Rows follow the settings as they
// change.
Dialog {
    id: dialog
    property bool excludeMode: false
    readonly property var settings: AppScope.settings
    readonly property var services: AppScope.services
    // The request whose answer is awaited; 0 when none is.
    property int pendingRequest: 0
    property var apps: []
    readonly property bool loading: pendingRequest !== 0

    function refresh() { pendingRequest = services.listRunningApps() }
    function isChecked(executable) {
        // Reading the lists makes a binding follow the settings.
        return excludeMode ? (settings.excludedApps.length >= 0 && settings.isAppExcluded(executable))
                           : (settings.selectedApps.length >= 0 && settings.isAppSelected(executable))
    }
    function choose(name, executable) {
        if (!excludeMode) settings.toggleApp(name, executable)
        else if (settings.isAppExcluded(executable)) settings.stopExcludingApp(name, executable)
        else settings.excludeApp(name, executable)
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 24
    topPadding: 8
    title: excludeMode ? "Keep Sorvane out of" : "Add from open apps"
    onOpened: refresh()
    onClosed: pendingRequest = 0

    Connections {
        target: dialog.services
        function onRunningAppsListed(request, apps) {
            if (request !== dialog.pendingRequest) return
            dialog.apps = apps
            dialog.pendingRequest = 0
        }
    }

    background: Rectangle {
        radius: 20
        color: AppTheme.colors.surfaceContainerHigh
    }
    header: Text {
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        bottomPadding: 8
        text: dialog.title
        font: AppTheme.titleLarge
        color: AppTheme.colors.onSurface
    }
    contentItem: Item {
        objectName: "openAppsBody"
        implicitWidth: 440
        implicitHeight: 380
        BusyIndicator {
            objectName: "openAppsLoading"
            anchors.centerIn: parent
            visible: dialog.loading
            running: visible
            width: 36
            height: 36
            palette.dark: AppTheme.colors.primary
        }
        Text {
            objectName: "openAppsEmpty"
            visible: !dialog.loading && dialog.apps.length === 0
            anchors.centerIn: parent
            width: parent.width - 32
            horizontalAlignment: Text.AlignHCenter
            text: "No other apps with open windows were found. Open the app you want, then try again, or use \"Add by name\"."
            font: AppTheme.bodyMedium
            color: AppTheme.muted
            wrapMode: Text.Wrap
        }
        ListView {
            objectName: "openAppsList"
            visible: !dialog.loading && dialog.apps.length > 0
            anchors.fill: parent
            clip: true
            model: dialog.apps
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: AbstractButton {
                id: appRow
                required property var modelData
                objectName: "openApp-" + modelData.executable
                readonly property bool rowChecked: dialog.isChecked(modelData.executable)
                width: ListView.view.width
                implicitHeight: 56
                hoverEnabled: true
                Accessible.role: Accessible.CheckBox
                Accessible.name: modelData.name
                Accessible.checked: rowChecked
                onClicked: dialog.choose(modelData.name, modelData.executable)
                background: Rectangle {
                    radius: 10
                    color: AppTheme.colors.onSurface
                    opacity: appRow.pressed ? 0.08 : appRow.hovered ? 0.04 : 0
                }
                contentItem: Item {
                    CheckBox {
                        id: box
                        x: 4
                        anchors.verticalCenter: parent.verticalCenter
                        checked: appRow.rowChecked
                        // The row handles the tap, so both change one setting.
                        enabled: false
                        opacity: 1
                    }
                    Column {
                        anchors.left: box.right
                        anchors.leftMargin: 8
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            width: parent.width
                            text: appRow.modelData.name
                            font: AppTheme.bodyLarge
                            color: AppTheme.colors.onSurface
                            elide: Text.ElideRight
                        }
                        Text {
                            width: parent.width
                            text: appRow.modelData.executable
                            font: AppTheme.bodySmall
                            color: AppTheme.muted
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }
    }
    footer: Item {
        implicitHeight: footerRow.implicitHeight + 20
        Row {
            id: footerRow
            anchors.right: parent.right
            anchors.rightMargin: 24
            spacing: 8
            AppButton {
                objectName: "openAppsRefresh"
                kind: "text"
                text: "Refresh"
                onClicked: dialog.refresh()
            }
            AppButton {
                objectName: "openAppsDone"
                kind: "filled"
                text: "Done"
                onClicked: dialog.close()
            }
        }
    }
}
