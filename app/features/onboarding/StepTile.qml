import QtQuick
import Sorvane

// One step in the side panel: its circle (check when done, number when
// active, faint number when upcoming), label and subtitle, and the line down
// to the next step's circle.
Item {
    id: tile
    property int number: 1
    property string label
    property string subtitle
    // "done", "active" or "upcoming".
    property string state_: "upcoming"
    property bool last: false
    property color textColor: AppTheme.colors.onPrimaryContainer
    readonly property color faint: AppTheme.alpha(textColor, 0.35)

    implicitHeight: Math.max(28, texts.implicitHeight) + (last ? 0 : 26)

    Rectangle {
        id: circle
        width: 28
        height: 28
        radius: 14
        color: tile.state_ === "upcoming" ? "transparent" : AppTheme.colors.primary
        border.width: tile.state_ === "upcoming" ? 1.5 : 0
        border.color: tile.faint
        Icon {
            visible: tile.state_ === "done"
            anchors.centerIn: parent
            name: "check"
            size: 16
            color: "white"
        }
        Text {
            visible: tile.state_ !== "done"
            anchors.centerIn: parent
            text: tile.number
            font: AppTheme.labelLarge
            color: tile.state_ === "active" ? "white" : tile.faint
        }
    }
    Rectangle {
        visible: !tile.last
        x: 13.25
        y: circle.height
        width: 1.5
        height: tile.height - circle.height
        color: tile.state_ === "done" ? AppTheme.colors.primary : tile.faint
    }
    Column {
        id: texts
        anchors.left: circle.right
        anchors.leftMargin: 14
        anchors.right: parent.right
        spacing: 2
        opacity: tile.state_ === "upcoming" ? 0.55 : 1
        Text {
            width: parent.width
            text: tile.label
            font: AppTheme.titleMedium
            color: tile.textColor
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            text: tile.subtitle
            font: AppTheme.bodySmall
            color: AppTheme.alpha(tile.textColor, 0.75)
            elide: Text.ElideRight
        }
    }
}
