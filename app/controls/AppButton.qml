import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// The theme's buttons: "filled", "tonal", "outlined" or "text"; `danger`
// draws a filled button in the error colours.
Button {
    id: button
    property string kind: "filled"
    property bool danger: false
    property string iconName
    property real iconSize: AppTheme.buttonIconSize
    property string tip

    readonly property color contentColor: {
        if (!enabled) return AppTheme.alpha(AppTheme.colors.onSurface, 0.38)
        if (kind === "filled") return danger ? AppTheme.colors.onError : AppTheme.colors.onPrimary
        if (kind === "tonal") return AppTheme.colors.onSecondaryContainer
        return AppTheme.colors.primary
    }

    implicitHeight: Math.max(kind === "text" ? AppTheme.textButtonHeight : AppTheme.buttonHeight,
                             implicitContentHeight + topPadding + bottomPadding)
    leftPadding: kind === "text" ? 12 : 16
    rightPadding: leftPadding
    font: AppTheme.buttonLabel
    hoverEnabled: true
    Accessible.name: text

    contentItem: Row {
        spacing: 8
        Icon {
            visible: button.iconName !== ""
            name: button.iconName
            size: button.iconSize
            color: button.contentColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: button.text
            font: button.font
            color: button.contentColor
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: AppTheme.buttonRadius
        color: {
            var base = "transparent"
            if (button.kind === "filled") base = !button.enabled ? AppTheme.alpha(AppTheme.colors.onSurface, 0.12)
                                                 : button.danger ? AppTheme.colors.error : AppTheme.colors.primary
            else if (button.kind === "tonal") base = button.enabled ? AppTheme.colors.secondaryContainer : AppTheme.alpha(AppTheme.colors.onSurface, 0.12)
            return base
        }
        border.width: button.kind === "outlined" ? 1 : 0
        border.color: AppTheme.colors.divider
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: button.contentColor
            opacity: button.pressed ? 0.12 : button.hovered ? 0.08 : 0
        }
        // Where the keyboard is.
        Rectangle {
            visible: button.visualFocus
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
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
