import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// The theme's switch. It shows `value`: a toggle reports the wanted state
// through `switched` and the switch then follows `value` again, so a change
// the owner did not store never lingers on screen.
Switch {
    id: toggle
    property bool value: false
    signal switched(bool on)
    checked: value
    padding: 0
    implicitWidth: 40
    implicitHeight: 24
    onToggled: {
        var on = checked
        checked = Qt.binding(function () { return toggle.value })
        switched(on)
    }
    indicator: Rectangle {
        implicitWidth: 40
        implicitHeight: 22
        x: 0
        y: (toggle.height - height) / 2
        radius: height / 2
        color: toggle.checked ? AppTheme.colors.primary : AppTheme.colors.surfaceContainerHighest
        border.width: toggle.checked ? 0 : 1
        border.color: AppTheme.colors.outline
        opacity: toggle.enabled ? 1 : 0.4
        Rectangle {
            width: toggle.checked ? 16 : 12
            height: width
            radius: width / 2
            anchors.verticalCenter: parent.verticalCenter
            x: toggle.checked ? parent.width - width - 3 : 5
            color: toggle.checked ? AppTheme.colors.onPrimary : AppTheme.colors.outline
            Behavior on x { NumberAnimation { duration: UiRuntime.reducedMotion ? 0 : 120 } }
        }
    }
    contentItem: null
}
