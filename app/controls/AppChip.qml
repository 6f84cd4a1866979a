import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// The theme's chip: 8 px corners, a divider border, 13 px regular label.
AbstractButton {
    id: chip
    property bool selected: checked
    property string iconName
    implicitHeight: 32
    implicitWidth: content.implicitWidth + 24
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    contentItem: Item {
        implicitWidth: content.implicitWidth
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            Icon {
                visible: chip.iconName !== ""
                name: chip.iconName
                size: 16
                color: chip.selected ? AppTheme.colors.onSecondaryContainer : AppTheme.colors.primary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: label
                text: chip.text
                font: AppTheme.chipLabel
                color: chip.selected ? AppTheme.colors.onSecondaryContainer : AppTheme.colors.onSurface
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Rectangle {
        radius: AppTheme.chipRadius
        color: chip.selected ? AppTheme.colors.secondaryContainer : "transparent"
        border.width: 1
        border.color: AppTheme.colors.divider
    }
}
