import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Sorvane

// A modal question of the History page: a title, a text and the buttons
// given as children, right-aligned. Closing it any other way changes
// nothing.
Dialog {
    id: dialog
    property string message
    default property alias buttons: buttonRow.data

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(440, (parent ? parent.width : 440) - 32)
    padding: 24
    topPadding: 12
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        radius: 20
        color: AppTheme.colors.surfaceContainerHigh
    }
    header: Text {
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        text: dialog.title
        font: AppTheme.titleLarge
        color: AppTheme.colors.onSurface
        wrapMode: Text.Wrap
    }
    contentItem: Text {
        objectName: "dialogMessage"
        text: dialog.message
        font: AppTheme.bodyMedium
        color: AppTheme.muted
        wrapMode: Text.Wrap
    }
    footer: Item {
        implicitHeight: buttonRow.implicitHeight + 20
        Row {
            id: buttonRow
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.top: parent.top
            spacing: 8
        }
    }
}
