import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// A compact text button for tool rows and options. Without an action it is
// disabled and its icon, prefix and arrow fade.
AbstractButton {
    id: button
    property string label
    property string iconName
    property string prefix
    property bool selected: false
    property bool dropDown: false
    property var pressAction: null

    readonly property real fade: enabled ? 1.0 : 0.5
    enabled: pressAction !== null && pressAction !== undefined
    implicitHeight: Math.max(32, row.implicitHeight + 8)
    implicitWidth: row.implicitWidth + leftPadding + rightPadding
    leftPadding: 11
    rightPadding: dropDown ? 6 : 11
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: prefix !== "" ? prefix + "  " + label : label
    Accessible.checked: selected
    onClicked: if (pressAction) pressAction()

    contentItem: Row {
        id: row
        spacing: 0
        Icon {
            visible: button.iconName !== ""
            name: button.iconName
            size: 14
            color: AppTheme.muted
            opacity: button.fade
            anchors.verticalCenter: parent.verticalCenter
        }
        Item { visible: button.iconName !== ""; width: 6; height: 1 }
        Text {
            visible: button.prefix !== ""
            text: button.prefix + "  "
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            color: AppTheme.muted
            opacity: button.fade
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: labelText
            text: button.label
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            font.weight: button.selected ? Font.DemiBold : Font.Normal
            color: button.selected ? AppTheme.colors.onSecondaryContainer : AppTheme.colors.onSurface
            elide: Text.ElideRight
            width: Math.min(implicitWidth, Math.max(0, button.width - button.leftPadding - button.rightPadding
                                                        - (x - row.x) - (button.dropDown ? 18 : 0)))
            anchors.verticalCenter: parent.verticalCenter
        }
        Icon {
            visible: button.dropDown
            name: "arrow_drop_down"
            size: 18
            color: AppTheme.muted
            opacity: button.fade
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: 8
        color: button.selected ? AppTheme.colors.secondaryContainer : "transparent"
        border.width: button.selected ? 0 : 1
        border.color: AppTheme.alpha(AppTheme.colors.outlineVariant, 0.7)
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: AppTheme.colors.onSurface
            opacity: button.pressed ? 0.1 : button.hovered ? 0.05 : 0
        }
        // Where the keyboard is.
        Rectangle {
            visible: button.visualFocus
            anchors.fill: parent
            anchors.margins: -2
            radius: parent.radius + 2
            color: "transparent"
            border.width: 2
            border.color: AppTheme.colors.primary
        }
    }
}
