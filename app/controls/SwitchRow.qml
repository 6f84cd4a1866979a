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
    AppSwitch {
        id: toggle
        objectName: "switch"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        value: row.checked
        enabled: row.switchEnabled
        Accessible.ignored: true
        onSwitched: function (on) { row.toggled(on) }
    }
}
