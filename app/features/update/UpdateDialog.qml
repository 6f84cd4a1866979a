import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Sorvane

// The update dialog over whatever opened it: the release, its size and
// notes, what updating will do, and the download's progress. It follows
// the update controller as it changes; a click outside never closes it,
// and while downloading or installing neither does the back action.
Item {
    id: root
    objectName: "updateDialogHost"
    anchors.fill: parent
    readonly property var update: AppScope.update
    readonly property alias dialog: dialog

    function open() { dialog.open() }
    function close() { dialog.close() }

    Dialog {
        id: dialog
        objectName: "updateDialog"
        readonly property bool known: root.update.hasRelease
        readonly property string status: root.update.status
        readonly property bool busy: status === "downloading" || status === "installing"
        readonly property bool hasError: root.update.error !== ""
        readonly property string primaryText: !root.update.installsItself ? "Download"
                                              : hasError ? "Try again" : "Update now"

        function later() {
            close()
            root.update.postpone()
        }
        function primary() {
            if (!root.update.installsItself) close()
            root.update.install()
        }

        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 24
        topPadding: 12
        closePolicy: busy ? Popup.NoAutoClose : Popup.CloseOnEscape
        title: known ? "Sorvane " + root.update.releaseVersion : ""

        background: Rectangle {
            radius: 20
            color: AppTheme.colors.surfaceContainerHigh
        }
        header: Text {
            visible: dialog.known
            leftPadding: 24
            rightPadding: 24
            topPadding: 24
            text: dialog.title
            font: AppTheme.titleLarge
            color: AppTheme.colors.onSurface
        }
        contentItem: Item {
            implicitWidth: dialog.known ? 400 : upToDate.implicitWidth
            implicitHeight: dialog.known ? (dialog.busy ? progressBody.implicitHeight : details.implicitHeight)
                                         : upToDate.implicitHeight

            Text {
                id: upToDate
                objectName: "upToDate"
                visible: !dialog.known
                topPadding: 12
                text: "Sorvane is up to date."
                font: AppTheme.bodyLarge
                color: AppTheme.colors.onSurface
            }

            Column {
                id: progressBody
                objectName: "updateProgress"
                visible: dialog.known && dialog.busy
                width: parent.width
                spacing: 12
                topPadding: 8
                Text {
                    objectName: "updateProgressText"
                    width: parent.width
                    text: dialog.status === "installing" ? "Installing. Sorvane will close and open again."
                                                         : "Downloading… " + Math.floor(root.update.progress * 100) + "%"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: AppTheme.colors.onSurface
                    wrapMode: Text.Wrap
                }
                ProgressLine {
                    objectName: "updateProgressBar"
                    width: parent.width
                    // No value while installing, or before the first byte.
                    indeterminate: dialog.status === "installing" || root.update.progress === 0
                    value: root.update.progress
                }
            }

            Column {
                id: details
                objectName: "updateDetails"
                visible: dialog.known && !dialog.busy
                width: parent.width
                topPadding: 4
                Text {
                    objectName: "updateSizeLine"
                    width: parent.width
                    text: "You have " + root.update.currentVersion
                          + (root.update.releaseSize >= 0 ? " · " + (root.update.releaseSize / 1048576).toFixed(1) + " MB" : "")
                    font: AppTheme.bodyMedium
                    color: AppTheme.muted
                }
                Column {
                    visible: root.update.releaseNotes !== ""
                    width: parent.width
                    Item { width: 1; height: 16 }
                    Text {
                        text: "What's new"
                        font: AppTheme.titleSmall
                        color: AppTheme.colors.onSurface
                    }
                    Item { width: 1; height: 6 }
                    Flickable {
                        objectName: "updateNotes"
                        width: parent.width
                        height: Math.min(180, notes.implicitHeight)
                        contentHeight: notes.implicitHeight
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar { policy: notes.implicitHeight > 180 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
                        Text {
                            id: notes
                            width: parent.width
                            text: root.update.releaseNotes
                            font: AppTheme.bodyMedium
                            color: AppTheme.colors.onSurface
                            wrapMode: Text.Wrap
                        }
                    }
                }
                Item { width: 1; height: 16 }
                Text {
                    objectName: "updateMessage"
                    width: parent.width
                    text: dialog.hasError ? root.update.error
                          : root.update.installsItself
                            ? "Sorvane closes for a moment and opens again by itself. Your settings, history and sign-in stay. Copy any unfinished text in Write or Create first."
                            : "Your browser downloads the setup file. Run it to update."
                    font: AppTheme.bodyMedium
                    color: dialog.hasError ? AppTheme.colors.error : AppTheme.colors.onSurface
                    wrapMode: Text.Wrap
                }
            }
        }
        footer: Item {
            implicitHeight: buttons.visible ? buttons.implicitHeight + 20 : 16
            Row {
                id: buttons
                visible: dialog.status !== "installing"
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.top: parent.top
                spacing: 8
                AppButton {
                    objectName: "updateClose"
                    visible: !dialog.known
                    kind: "text"
                    text: "Close"
                    onClicked: dialog.close()
                }
                AppButton {
                    objectName: "updateCancel"
                    visible: dialog.known && dialog.status === "downloading"
                    kind: "text"
                    text: "Cancel"
                    onClicked: root.update.cancel()
                }
                AppButton {
                    objectName: "updateLater"
                    visible: dialog.known && !dialog.busy
                    kind: "text"
                    text: "Later"
                    onClicked: dialog.later()
                }
                AppButton {
                    objectName: "updateInBrowser"
                    visible: dialog.known && !dialog.busy && dialog.hasError && root.update.installsItself
                    kind: "text"
                    text: "Download in browser"
                    onClicked: root.update.openInBrowser()
                }
                AppButton {
                    objectName: "updatePrimary"
                    visible: dialog.known && !dialog.busy
                    kind: "filled"
                    text: dialog.primaryText
                    onClicked: dialog.primary()
                }
            }
        }
    }

    // A 6 px bar with rounded ends; without a value a short piece sweeps
    // across.
    component ProgressLine: Item {
        id: line
        property real value: 0
        property bool indeterminate: false
        height: 6
        Accessible.role: Accessible.ProgressBar
        Rectangle {
            anchors.fill: parent
            radius: 3
            color: AppTheme.colors.surfaceContainerHighest
            clip: true
            Rectangle {
                visible: !line.indeterminate
                width: parent.width * Math.max(0, Math.min(1, line.value))
                height: parent.height
                radius: 3
                color: AppTheme.colors.primary
            }
            Rectangle {
                id: sweep
                visible: line.indeterminate
                width: parent.width * 0.3
                height: parent.height
                radius: 3
                color: AppTheme.colors.primary
                NumberAnimation on x {
                    from: -sweep.width
                    to: line.width
                    duration: 1200
                    loops: Animation.Infinite
                    running: line.indeterminate && line.visible && !UiRuntime.reducedMotion
                }
            }
        }
    }
}
