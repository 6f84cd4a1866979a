import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// A titled switch filling its row, one element for screen readers.
Item {
    id: row
    property string text
    property string tip
    property bool checked: false
    property bool switchEnabled: true
    signal toggled(bool checked)

    implicitHeight: Math.max(label.implicitHeight, toggle.implicitHeight)
    implicitWidth: label.implicitWidth + 16 + toggle.implicitWidth
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.description: tip
    Accessible.checkable: true
    Accessible.checked: checked

    LabelWithTip {
        id: label
        anchors.left: parent.left
        anchors.right: toggle.left
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: row.text
        tip: row.tip
        font: AppTheme.titleMedium
    }
    Switch {
        id: toggle
        objectName: "switch"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        checked: row.checked
        enabled: row.switchEnabled
        Accessible.ignored: true
        onToggled: row.toggled(checked)
        indicator: Rectangle {
            implicitWidth: 40
            implicitHeight: 22
            x: toggle.leftPadding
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
}
