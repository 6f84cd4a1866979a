import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// The side bar's word about a newer release: a tile with the version while
// the bar is expanded, a tonal icon button while it is collapsed. Shown
// only while a release is known and not put off; otherwise it takes no
// space. Either opens the update dialog.
Item {
    id: notice
    objectName: "updateNotice"
    property bool expanded: true
    readonly property var update: AppScope.update
    readonly property bool shown: update.hasRelease && !update.postponed

    visible: shown
    // The side bar's column puts the 8 px between this and the next item.
    implicitHeight: shown ? (expanded ? tile.height : iconButton.height) : 0
    height: implicitHeight

    function openDialog() {
        dialogLoader.active = true
        dialogLoader.item.open()
    }

    AbstractButton {
        id: tile
        objectName: "updateNoticeTile"
        visible: notice.expanded
        width: parent.width
        height: 58
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: "Update available, version " + notice.update.releaseVersion
        onClicked: notice.openDialog()
        background: Rectangle {
            radius: 12
            color: AppTheme.colors.primaryContainer
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: AppTheme.colors.onPrimaryContainer
                opacity: tile.pressed ? 0.12 : tile.hovered ? 0.08 : 0
            }
        }
        contentItem: Item {
            Icon {
                id: updateIcon
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                name: "system_update"
                size: 20
                color: AppTheme.colors.onPrimaryContainer
            }
            Column {
                anchors.left: updateIcon.right
                anchors.leftMargin: 12
                anchors.right: chevron.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    width: parent.width
                    text: "Update available"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    color: AppTheme.colors.onPrimaryContainer
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    objectName: "updateNoticeVersion"
                    width: parent.width
                    text: "Version " + notice.update.releaseVersion
                    font: AppTheme.bodySmall
                    color: AppTheme.colors.onPrimaryContainer
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            Icon {
                id: chevron
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron_right"
                size: 20
                color: AppTheme.colors.onPrimaryContainer
            }
        }
    }

    AbstractButton {
        id: iconButton
        objectName: "updateNoticeButton"
        visible: !notice.expanded
        anchors.horizontalCenter: parent.horizontalCenter
        width: 40
        height: 40
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: "Update to Sorvane " + notice.update.releaseVersion
        onClicked: notice.openDialog()
        background: Rectangle {
            radius: width / 2
            color: AppTheme.colors.secondaryContainer
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: AppTheme.colors.onSecondaryContainer
                opacity: iconButton.pressed ? 0.12 : iconButton.hovered ? 0.08 : 0
            }
        }
        contentItem: Icon {
            name: "system_update"
            size: 20
            color: AppTheme.colors.onSecondaryContainer
        }
        AppToolTip {
            visible: iconButton.hovered
            text: "Update to Sorvane " + notice.update.releaseVersion
        }
    }

    // The dialog lives over the whole window, whatever opened it.
    Loader {
        id: dialogLoader
        active: false
        source: "UpdateDialog.qml"
        onLoaded: item.parent = notice.Window.contentItem
    }
}
