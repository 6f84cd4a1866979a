import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// The theme's chip: 8 px corners, a divider border, 13 px regular label.
AbstractButton {
    id: chip
    property bool selected: checked
    implicitHeight: 32
    implicitWidth: label.implicitWidth + 24
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    contentItem: Text {
        id: label
        text: chip.text
        font: AppTheme.chipLabel
        color: chip.selected ? AppTheme.colors.onSecondaryContainer : AppTheme.colors.onSurface
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: AppTheme.chipRadius
        color: chip.selected ? AppTheme.colors.secondaryContainer : "transparent"
        border.width: 1
        border.color: AppTheme.colors.divider
    }
}
