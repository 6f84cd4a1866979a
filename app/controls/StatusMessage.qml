import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// One status line: an indicator for `kind` ("loading", "success", "error",
// "info"), the text, and an optional trailing button put in as a child.
// Announced as a whole (Qt Quick's nearest to a live region is an alert).
Item {
    id: status
    property string text
    property string kind: "info"
    default property alias trailing: buttonSlot.data

    readonly property color tint: kind === "success" ? AppTheme.success
                                  : kind === "error" ? AppTheme.colors.error : AppTheme.muted
    implicitHeight: Math.max(18, message.implicitHeight, buttonSlot.implicitHeight)
    implicitWidth: 28 + message.implicitWidth + (buttonSlot.children.length > 0 ? 8 + buttonSlot.implicitWidth : 0)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Item {
        id: indicator
        width: 18
        height: 18
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        Spinner {
            visible: status.kind === "loading"
            anchors.centerIn: parent
        }
        Icon {
            visible: status.kind !== "loading"
            anchors.centerIn: parent
            size: 18
            color: status.tint
            name: status.kind === "success" ? "check_circle" : status.kind === "error" ? "error_outline" : "info_outline"
        }
    }
    Text {
        id: message
        anchors.left: indicator.right
        anchors.leftMargin: 10
        anchors.right: buttonSlot.children.length > 0 ? buttonSlot.left : parent.right
        anchors.rightMargin: buttonSlot.children.length > 0 ? 8 : 0
        anchors.verticalCenter: parent.verticalCenter
        text: status.text
        font: AppTheme.bodyMedium
        color: status.tint
        wrapMode: Text.Wrap
        Accessible.ignored: true
    }
    Item {
        id: buttonSlot
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
        width: implicitWidth
        height: implicitHeight
    }

    // 16 px, 2 px stroke, primary colour.
    component Spinner: Canvas {
        width: 16
        height: 16
        property real turn: 0
        property color strokeColor: AppTheme.colors.primary
        onStrokeColorChanged: requestPaint()
        onTurnChanged: requestPaint()
        RotationAnimation on rotation {
            from: 0; to: 360; duration: 900; loops: Animation.Infinite
            running: !UiRuntime.reducedMotion && parent.visible
        }
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = 2
            ctx.strokeStyle = strokeColor
            ctx.lineCap = "round"
            ctx.beginPath()
            ctx.arc(8, 8, 7, 0, Math.PI * 1.5)
            ctx.stroke()
        }
    }
}
