import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// A chip of the app lists: a filter chip (check mark while `checked`), an
// app with a delete mark (`deletable`), or an action chip with an icon.
AbstractButton {
    id: chip
    property string iconName
    property bool deletable: false
    property string tip
    property string deleteTip
    signal deleteRequested()

    readonly property bool showsCheck: checked && !deletable
    readonly property string leadingIcon: showsCheck ? "check" : iconName
    implicitHeight: 32
    implicitWidth: contentRow.implicitWidth + (leadingIcon !== "" ? 8 : 12) + (deletable ? 4 : 12)
    hoverEnabled: true
    Accessible.role: checkable ? Accessible.CheckBox : Accessible.Button
    Accessible.name: text
    Accessible.checked: checked

    contentItem: Item {}
    background: Rectangle {
        radius: AppTheme.chipRadius
        color: chip.checked ? AppTheme.colors.secondaryContainer : "transparent"
        border.width: chip.checked ? 0 : 1
        border.color: AppTheme.colors.divider
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: AppTheme.colors.onSurface
            opacity: chip.pressed ? 0.1 : chip.hovered ? 0.05 : 0
        }
    }
    Row {
        id: contentRow
        x: chip.leadingIcon !== "" ? 8 : 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Icon {
            visible: chip.leadingIcon !== ""
            name: chip.leadingIcon
            size: 18
            color: chip.checked ? AppTheme.colors.onSecondaryContainer : AppTheme.colors.primary
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: chip.text
            font: AppTheme.chipLabel
            color: chip.checked ? AppTheme.colors.onSecondaryContainer : AppTheme.colors.onSurface
            anchors.verticalCenter: parent.verticalCenter
        }
        IconButton {
            id: deleteMark
            objectName: chip.objectName + "-delete"
            visible: chip.deletable
            width: 24
            height: 24
            iconName: "close"
            iconSize: 16
            tip: chip.deleteTip
            anchors.verticalCenter: parent.verticalCenter
            onClicked: chip.deleteRequested()
        }
    }
    AppToolTip {
        visible: chip.tip !== "" && chip.hovered && !deleteMark.hovered
        text: chip.tip
    }
}
