import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// A row of joined segments of which at most one is selected: the one whose
// `value` equals `currentValue` (none when no segment has it). Each
// segment is {value, label, icon (optional), tip (optional)}. Choosing a
// segment reports it through `chosen`; the owner stores it and the
// selection follows `currentValue`. Screen readers get one radio button
// per segment.
Item {
    id: control
    property var segments: []
    property var currentValue
    // Segments share the width when set, else each takes its label's.
    property bool fillWidth: false
    signal chosen(var value)

    implicitHeight: AppTheme.buttonHeight
    implicitWidth: row.implicitWidth
    Accessible.role: Accessible.Grouping

    Rectangle {
        anchors.fill: row
        radius: AppTheme.segmentRadius
        color: "transparent"
        border.width: 1
        border.color: AppTheme.colors.outline
    }
    Row {
        id: row
        height: parent.height
        Repeater {
            model: control.segments
            AbstractButton {
                id: segment
                required property var modelData
                required property int index
                readonly property bool selected: control.currentValue === modelData.value
                readonly property bool first: index === 0
                readonly property bool last: index === control.segments.length - 1
                objectName: "segment-" + modelData.label
                height: row.height
                width: control.fillWidth ? control.width / control.segments.length : implicitWidth
                implicitWidth: content.implicitWidth + 32
                hoverEnabled: true
                checkable: false
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.label
                Accessible.description: modelData.tip || ""
                Accessible.checkable: true
                Accessible.checked: selected
                onClicked: control.chosen(modelData.value)

                background: Item {
                    // Only the outer ends are rounded: an inner rectangle
                    // squares off the sides that touch a neighbour.
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 1
                        radius: AppTheme.segmentRadius - 1
                        color: segment.selected ? AppTheme.colors.secondaryContainer : "transparent"
                        visible: segment.first || segment.last
                    }
                    Rectangle {
                        x: segment.first ? parent.width / 2 : 0
                        width: segment.first || segment.last ? parent.width / 2 : parent.width
                        anchors.top: parent.top
                        anchors.bottom: parent.bottom
                        anchors.margins: 1
                        color: segment.selected ? AppTheme.colors.secondaryContainer : "transparent"
                        visible: !(segment.first && segment.last)
                    }
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 1
                        radius: segment.first || segment.last ? AppTheme.segmentRadius - 1 : 0
                        color: AppTheme.colors.onSurface
                        opacity: segment.pressed ? 0.1 : segment.hovered ? 0.06 : 0
                    }
                    Rectangle {
                        visible: !segment.first
                        width: 1
                        height: parent.height
                        color: AppTheme.colors.outline
                    }
                }
                contentItem: Item {
                    implicitWidth: content.implicitWidth
                    Row {
                        id: content
                        anchors.centerIn: parent
                        spacing: 6
                        Icon {
                            readonly property string own: segment.modelData.icon || ""
                            visible: segment.selected || own !== ""
                            name: own !== "" ? own : "check"
                            size: 16
                            color: segment.selected ? AppTheme.colors.onSecondaryContainer : AppTheme.colors.onSurface
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: segment.modelData.label
                            font: AppTheme.segmentLabel
                            color: segment.selected ? AppTheme.colors.onSecondaryContainer : AppTheme.colors.onSurface
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
                AppToolTip {
                    visible: (segment.modelData.tip || "") !== "" && segment.hovered
                    text: segment.modelData.tip || ""
                }
            }
        }
    }
}
