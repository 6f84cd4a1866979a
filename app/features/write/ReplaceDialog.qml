import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Sorvane

// Asks before the result is pasted over the selection in another
// application; `confirmed` only for the confirm button.
Dialog {
    id: dialog
    objectName: "replaceDialog"
    property string appName
    signal confirmed()

    parent: T.Overlay.overlay
    modal: true
    focus: true
    anchors.centerIn: parent
    width: Math.min(440, (parent ? parent.width : 440) - 32)
    padding: 24
    topPadding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }
    background: Rectangle {
        radius: 20
        color: AppTheme.colors.surfaceContainerHigh
    }
    header: null
    contentItem: Column {
        spacing: 16
        Text {
            objectName: "replaceDialogTitle"
            width: parent.width
            text: "Replace text in " + dialog.appName + "?"
            font: AppTheme.titleLarge
            color: AppTheme.colors.onSurface
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "replaceDialogText"
            width: parent.width
            text: "Sorvane will switch to " + dialog.appName
                  + " and paste the result over the text that is selected there. Make sure the original text is still selected.\n\nYour clipboard is restored afterwards."
            font: AppTheme.bodyMedium
            color: AppTheme.muted
            wrapMode: Text.Wrap
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AppButton {
                objectName: "replaceDialogCancel"
                kind: "text"
                text: "Cancel"
                onClicked: dialog.reject()
            }
            AppButton {
                id: confirmButton
                objectName: "replaceDialogConfirm"
                kind: "filled"
                text: "Replace in " + dialog.appName
                onClicked: {
                    dialog.accept()
                    dialog.confirmed()
                }
            }
        }
    }
    onOpened: confirmButton.forceActiveFocus()
}
