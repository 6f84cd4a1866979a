import QtQuick
import Sorvane

// A card with an icon, a title (with a tip when given), a subtitle, an
// optional trailing switch and action button, and its content below. On
// narrow windows the action moves under the content and the padding
// shrinks.
AppCard {
    id: section
    property string title
    property string subtitle
    property string tip
    property string iconName
    property Component switchComponent: null
    property Component actionComponent: null
    default property alias child: childHolder.data

    readonly property bool narrow: AppTheme.isNarrow(Window.width)
    padding: narrow ? 16 : 24
    implicitHeight: column.implicitHeight + 2 * padding

    Column {
        id: column
        width: parent.width
        spacing: section.narrow ? 16 : 20

        Item {
            width: parent.width
            implicitHeight: Math.max(icon.height, heading.implicitHeight, trailing.implicitHeight)
            height: implicitHeight
            Icon {
                id: icon
                name: section.iconName
                size: 22
                color: AppTheme.colors.primary
                visible: section.iconName !== ""
            }
            Column {
                id: heading
                anchors.left: icon.visible ? icon.right : parent.left
                anchors.leftMargin: icon.visible ? 12 : 0
                anchors.right: trailing.left
                anchors.rightMargin: trailing.width > 0 ? 12 : 0
                spacing: 2
                LabelWithTip {
                    text: section.title
                    tip: section.tip
                    font: AppTheme.titleMedium
                }
                Text {
                    visible: section.subtitle !== ""
                    width: parent.width
                    text: section.subtitle
                    font: AppTheme.bodyMedium
                    color: AppTheme.muted
                    wrapMode: Text.Wrap
                }
            }
            Row {
                id: trailing
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Loader { sourceComponent: section.switchComponent; anchors.verticalCenter: parent.verticalCenter }
                Loader {
                    sourceComponent: section.narrow ? null : section.actionComponent
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
        Item {
            id: childHolder
            width: parent.width
            implicitHeight: childrenRect.height
            height: implicitHeight
            visible: children.length > 0
        }
        Loader {
            active: section.narrow && section.actionComponent !== null
            sourceComponent: section.actionComponent
            visible: active
        }
    }
}
