import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// One tile of the side bar: expanded with icon and label, collapsed with
// the icon alone; compact tiles are the create tools.
AbstractButton {
    id: item
    property string label
    property string iconName
    property bool selected: false
    property bool expanded: true
    property bool compact: false
    property string tip

    implicitHeight: compact ? 38 : 42
    implicitWidth: expanded ? 200 : 52
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: selected

    readonly property string shownTip: expanded ? tip : label

    contentItem: Item {
        Icon {
            id: icon
            name: item.iconName
            size: item.compact ? 19 : 21
            color: item.selected ? AppTheme.colors.primary : AppTheme.muted
            anchors.verticalCenter: parent.verticalCenter
            x: item.expanded ? 14 : (parent.width - width) / 2
        }
        Text {
            visible: item.expanded
            anchors.left: icon.right
            anchors.leftMargin: item.compact ? 17 : 15
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: item.label
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: item.selected ? Font.DemiBold : Font.Medium
            color: item.selected ? AppTheme.colors.onSecondaryContainer : AppTheme.colors.onSurface
        }
    }
    background: Rectangle {
        radius: 12
        color: item.selected ? AppTheme.colors.primaryContainer : "transparent"
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: AppTheme.colors.onSurface
            opacity: item.pressed ? 0.1 : item.hovered && !item.selected ? 0.05 : 0
        }
    }
    AppToolTip {
        visible: item.shownTip !== "" && item.hovered
        text: item.shownTip
    }
}
