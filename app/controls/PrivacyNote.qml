import QtQuick
import Sorvane

// A quiet box with a privacy-tip icon and a small muted text.
Rectangle {
    id: note
    property string text
    radius: 12
    color: AppTheme.alpha(AppTheme.colors.surfaceContainerHighest, 0.5)
    implicitWidth: 14 + 18 + 10 + body.implicitWidth + 14
    implicitHeight: Math.max(18, body.implicitHeight) + 28

    Icon {
        id: icon
        x: 14
        y: 14
        name: "privacy_tip"
        size: 18
        color: AppTheme.muted
    }
    Text {
        id: body
        anchors.left: icon.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 14
        y: 14
        text: note.text
        font: AppTheme.bodySmall
        color: AppTheme.muted
        lineHeight: 1.45
        wrapMode: Text.Wrap
    }
}
