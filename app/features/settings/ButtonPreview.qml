import QtQuick
import Sorvane

// A message field with the Sorvane button in its corner, moving as the
// button will in other apps. One 1900 ms timeline drives the appearance
// and the glow; it starts again when the preview is shown, when the
// colour, icon or animation change, on replay() and when the button is
// tapped. Hover and press scale the button over 130 ms.
Rectangle {
    id: preview
    objectName: "buttonPreview"
    property color accent: "#02B026"
    property string iconName: "auto_awesome"
    property int animation: AppSettings.Subtle

    readonly property real timeline: 1900
    // Elapsed milliseconds of the timeline.
    property real t: timeline
    readonly property bool moving: animation !== AppSettings.Off
    readonly property bool lively: animation === AppSettings.Lively

    function replay() {
        run.stop()
        t = 0
        if (UiRuntime.reducedMotion) t = timeline
        else run.start()
    }
    // Ease out with overshoot, the usual "back" curve.
    function overshoot(x) {
        var c1 = 1.70158
        var c3 = c1 + 1
        return 1 + c3 * Math.pow(x - 1, 3) + c1 * Math.pow(x - 1, 2)
    }
    function glowAt(start) {
        if (!lively || t < start || t >= start + 700) return -1
        return (t - start) / 700
    }

    onAccentChanged: replay()
    onIconNameChanged: replay()
    onAnimationChanged: replay()
    Component.onCompleted: replay()

    NumberAnimation {
        id: run
        target: preview
        property: "t"
        from: 0
        to: preview.timeline
        duration: preview.timeline
    }

    implicitWidth: 360
    implicitHeight: 76
    width: Math.min(360, parent ? parent.width : 360)
    height: 76
    radius: 12
    color: AppTheme.fieldFill
    border.width: 1
    border.color: AppTheme.colors.divider
    Accessible.role: Accessible.Graphic
    Accessible.name: "Preview of the Sorvane button"

    Text {
        x: 14
        y: 12
        width: parent.width - 28 - 44
        text: "hello, can you send me teh report tomorow"
        font: AppTheme.bodyMedium
        color: AppTheme.colors.onSurface
        wrapMode: Text.Wrap
        Accessible.ignored: true
    }

    Item {
        id: buttonArea
        objectName: "previewButtonArea"
        width: 44
        height: 44
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 4

        property bool hovered: tapArea.containsMouse
        property bool pressed: tapArea.pressed
        readonly property real appearScale: preview.moving ? preview.overshoot(Math.min(1, preview.t / 240)) : 1
        property real interactScale: !preview.moving ? 1 : (hovered ? 1.14 : 1) * (pressed ? 0.9 : 1)
        Behavior on interactScale { NumberAnimation { duration: UiRuntime.reducedMotion ? 0 : 130 } }

        Repeater {
            model: [300, 1000]
            Rectangle {
                required property int modelData
                readonly property real v: preview.glowAt(modelData)
                objectName: "glow"
                visible: v >= 0
                anchors.centerIn: parent
                width: (1 + 0.45 * Math.max(0, v)) * 32
                height: width
                radius: width / 2
                color: AppTheme.alpha(preview.accent, 0.35 * (1 - Math.max(0, v)))
            }
        }
        Item {
            id: miniature
            objectName: "previewButton"
            anchors.centerIn: parent
            width: 32
            height: 32
            opacity: preview.moving ? Math.min(1, preview.t / 110) : 1
            scale: buttonArea.appearScale * buttonArea.interactScale
            // A soft shadow: black at 20 %, 1 px down, spread over 3 px.
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 1 - index
                    width: 32 + 2 * index
                    height: width
                    radius: width / 2
                    color: AppTheme.alpha("#000000", 0.2 / (index + 1.5))
                    x: -index
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                border.width: 2.2
                border.color: "#FFFFFF"
                gradient: Gradient {
                    GradientStop { position: 0; color: AppTheme.mix(preview.accent, "#FFFFFF", 0.2) }
                    GradientStop { position: 1; color: preview.accent }
                }
            }
            Icon {
                anchors.centerIn: parent
                name: preview.iconName
                size: 16
                color: "#FFFFFF"
                rotation: preview.lively && buttonArea.hovered ? -0.26 * 180 / Math.PI : 0
                Behavior on rotation { NumberAnimation { duration: UiRuntime.reducedMotion ? 0 : 160 } }
            }
        }
        MouseArea {
            id: tapArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: preview.replay()
        }
    }
}
