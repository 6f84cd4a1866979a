import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// A running tool: a thin progress bar, what the tool is doing and a way to
// stop it.
Column {
    id: loading
    objectName: "resultLoading"
    property string message: "Working…"
    signal cancelRequested()
    spacing: 14

    ProgressBar {
        id: bar
        width: parent.width
        indeterminate: true
        implicitHeight: 3
        background: Rectangle { radius: 1.5; color: AppTheme.alpha(AppTheme.colors.primary, 0.15) }
        contentItem: Item {
            clip: true
            Rectangle {
                id: runner
                width: parent.width * 0.3
                height: parent.height
                radius: 1.5
                color: AppTheme.colors.primary
                NumberAnimation on x {
                    from: -runner.width; to: bar.width; duration: 1200
                    loops: Animation.Infinite
                    running: !UiRuntime.reducedMotion && loading.visible
                }
            }
        }
    }
    StatusMessage {
        objectName: "loadingMessage"
        width: parent.width
        kind: "loading"
        text: loading.message
        AppButton {
            objectName: "cancelRun"
            kind: "text"
            text: "Cancel"
            onClicked: loading.cancelRequested()
        }
    }
}
