import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// A compact icon-only button with its tooltip.
AbstractButton {
    id: button
    property string iconName
    property real iconSize: 20
    property color iconColor: AppTheme.colors.onSurfaceVariant
    property string tip

    implicitWidth: 36
    implicitHeight: 36
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: tip

    contentItem: Icon {
        name: button.iconName
        size: button.iconSize
        color: button.iconColor
    }
    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: AppTheme.colors.onSurface
            opacity: button.pressed ? 0.12 : button.hovered ? 0.08 : 0
        }
        // Where the keyboard is.
        Rectangle {
            visible: button.visualFocus
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: AppTheme.colors.primary
        }
    }
    AppToolTip {
        visible: button.tip !== "" && button.hovered
        text: button.tip
    }
}
