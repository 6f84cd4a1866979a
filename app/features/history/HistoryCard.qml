import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// One saved suggestion on the card face of the theme. A click anywhere but
// on its buttons unfolds the whole texts and folds them again, over 180 ms.
Item {
    id: card
    property string entryId
    property string toolTag
    property string appTag
    property string timeLabel
    property string outcomeLabel
    property string original
    property string result
    property bool isCreate: false
    property bool expanded: false
    signal copyRequested()
    signal openRequested()
    signal deleteRequested()

    readonly property real padding: 16
    implicitHeight: body.implicitHeight + 2 * padding
    height: implicitHeight
    Behavior on height {
        enabled: !UiRuntime.reducedMotion
        NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
    }
    Accessible.role: Accessible.Button
    Accessible.name: toolTag + ", " + appTag + ", " + timeLabel + " · " + outcomeLabel
    Accessible.onPressAction: expanded = !expanded

    Rectangle {
        visible: AppTheme.cardElevation > 0
        anchors.fill: face
        anchors.topMargin: AppTheme.cardElevation
        anchors.bottomMargin: -AppTheme.cardElevation
        radius: face.radius
        color: AppTheme.colors.cardShadow
    }
    Rectangle {
        id: face
        anchors.fill: parent
        radius: AppTheme.cardRadius
        color: AppTheme.cardColor
        border.width: AppTheme.dividerThickness
        border.color: AppTheme.colors.divider
    }
    // Clips the texts while the card folds.
    Item {
        anchors.fill: parent
        clip: true
        MouseArea {
            objectName: "cardToggle"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: card.expanded = !card.expanded
        }
        Column {
            id: body
            x: card.padding
            y: card.padding
            width: card.width - 2 * card.padding
            spacing: 10
            Item {
                width: parent.width
                height: Math.max(toolTagBox.height, arrow.height)
                Row {
                    id: tags
                    spacing: 8
                    anchors.verticalCenter: parent.verticalCenter
                    Rectangle {
                        id: toolTagBox
                        width: toolTagText.implicitWidth + 16
                        height: 24
                        radius: 6
                        color: AppTheme.colors.primaryContainer
                        Text {
                            id: toolTagText
                            anchors.centerIn: parent
                            text: card.toolTag
                            font: AppTheme.labelMedium
                            color: AppTheme.colors.onPrimaryContainer
                        }
                    }
                    Rectangle {
                        width: Math.min(appTagText.implicitWidth + 16, 180)
                        height: 24
                        radius: 6
                        color: "transparent"
                        border.width: 1
                        border.color: AppTheme.colors.divider
                        Text {
                            id: appTagText
                            anchors.centerIn: parent
                            width: Math.min(implicitWidth, parent.width - 16)
                            text: card.appTag
                            font: AppTheme.labelMedium
                            color: AppTheme.colors.onSurface
                            elide: Text.ElideRight
                        }
                    }
                }
                Text {
                    objectName: "cardMeta"
                    anchors.left: tags.right
                    anchors.leftMargin: 10
                    anchors.right: arrow.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.timeLabel + " · " + card.outcomeLabel
                    font: AppTheme.bodySmall
                    color: AppTheme.muted
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Icon {
                    id: arrow
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    name: card.expanded ? "unfold_less" : "unfold_more"
                    size: 20
                    color: AppTheme.muted
                }
            }
            Text {
                objectName: "cardOriginal"
                width: parent.width
                text: card.original
                font.family: AppTheme.bodyMedium.family
                font.pixelSize: AppTheme.bodyMedium.pixelSize
                font.strikeout: true
                color: AppTheme.muted
                wrapMode: Text.Wrap
                maximumLineCount: card.expanded ? 100000 : 2
                elide: Text.ElideRight
            }
            Text {
                objectName: "cardResult"
                width: parent.width
                text: card.result
                font: AppTheme.bodyLarge
                color: AppTheme.colors.onSurface
                wrapMode: Text.Wrap
                maximumLineCount: card.expanded ? 100000 : 4
                elide: Text.ElideRight
            }
            Item {
                width: parent.width
                height: actions.implicitHeight
                Row {
                    id: actions
                    spacing: 4
                    AppButton {
                        objectName: "cardCopy"
                        kind: "text"
                        iconName: "content_copy"
                        text: "Copy"
                        onClicked: card.copyRequested()
                    }
                    AppButton {
                        objectName: "cardOpen"
                        kind: "text"
                        iconName: "open_in_new"
                        text: "Open in " + (card.isCreate ? "Create" : "Write")
                        onClicked: card.openRequested()
                    }
                }
                IconButton {
                    objectName: "cardDelete"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "delete_outline"
                    tip: "Delete"
                    onClicked: card.deleteRequested()
                }
            }
        }
    }
}
