import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// One accent colour as a round swatch: a 36 px circle with a vertical
// gradient from the colour lightened 20 % toward white to the colour,
// inside a 3 px ring. The selected one has a 2.5 px border in its own
// colour and a white check mark; the others a thin outline and grow a
// little under the pointer.
AbstractButton {
    id: swatch
    property color accent
    property string label
    property bool selected: false

    readonly property real circle: 36
    readonly property real ring: 3
    width: circle + 2 * ring
    height: width
    hoverEnabled: true
    scale: hovered && !selected ? 1.1 : 1
    Behavior on scale { NumberAnimation { duration: UiRuntime.reducedMotion ? 0 : 150; easing.type: Easing.OutCubic } }

    Accessible.role: Accessible.Button
    Accessible.name: label + " accent color"
    Accessible.checkable: true
    Accessible.checked: selected

    background: Rectangle {
        radius: width / 2
        color: "transparent"
        border.width: swatch.selected ? 2.5 : 1
        border.color: swatch.selected ? swatch.accent : AppTheme.colors.outline
        Rectangle {
            anchors.centerIn: parent
            width: swatch.circle
            height: swatch.circle
            radius: width / 2
            gradient: Gradient {
                GradientStop { position: 0; color: AppTheme.mix(swatch.accent, "#FFFFFF", 0.2) }
                GradientStop { position: 1; color: swatch.accent }
            }
        }
    }
    contentItem: Item {
        Icon {
            objectName: "check"
            anchors.centerIn: parent
            name: "check"
            size: 20
            color: "#FFFFFF"
            scale: swatch.selected ? 1 : 0
            visible: scale > 0
            Behavior on scale { NumberAnimation { duration: UiRuntime.reducedMotion ? 0 : 180; easing.type: Easing.OutCubic } }
        }
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.PointingHandCursor
    }
    AppToolTip {
        visible: swatch.hovered
        text: swatch.label
    }
}
