import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// The popup's compact buttons: at least 32 px high, 16 px at the sides
// (12 px for text buttons). `busy` puts a small spinner in the icon's place.
AppButton {
    id: button
    property bool busy: false

    implicitHeight: Math.max(32, implicitContentHeight + topPadding + bottomPadding)
    topPadding: 6
    bottomPadding: 6

    contentItem: Row {
        spacing: 8
        Item {
            visible: button.busy || button.iconName !== ""
            width: button.iconSize
            height: button.iconSize
            anchors.verticalCenter: parent.verticalCenter
            Icon {
                visible: !button.busy
                anchors.centerIn: parent
                name: button.iconName
                size: button.iconSize
                color: button.contentColor
            }
            BusyIndicator {
                objectName: "buttonSpinner"
                visible: button.busy
                running: visible
                anchors.fill: parent
                padding: 0
                palette.dark: button.contentColor
            }
        }
        Text {
            text: button.text
            font: button.font
            color: button.contentColor
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
