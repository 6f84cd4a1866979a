import QtQuick
import Sorvane

// An 18 px icon, 10 px, and the text in the same colour, top-aligned.
Item {
    id: note
    property string iconName
    property string text
    property color tint: AppTheme.muted
    implicitHeight: Math.max(18, noteText.implicitHeight)
    Icon {
        id: noteIcon
        name: note.iconName
        size: 18
        color: note.tint
    }
    Text {
        id: noteText
        anchors.left: noteIcon.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        text: note.text
        font: AppTheme.bodyMedium
        color: note.tint
        wrapMode: Text.Wrap
    }
}
