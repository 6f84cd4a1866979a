import QtQuick
import Sorvane

Column {
    objectName: "welcomeStep"
    StepHeading {
        width: parent.width
        headline: "Write better, wherever you type."
        paragraph: "Sorvane is an AI writing assistant that lives on your desktop. Setup takes about a minute."
    }
    Repeater {
        model: [
            { icon: "edit_note", title: "Rewrite and polish", description: "Make drafts clearer, shorter, or more professional." },
            { icon: "spellcheck", title: "Fix grammar and tone", description: "Catch mistakes and match the tone you want." },
            { icon: "tune", title: "You stay in control", description: "Choose exactly where Sorvane works. Nothing is sent until you ask." }
        ]
        Item {
            required property var modelData
            width: parent.width
            height: Math.max(40, featureTexts.implicitHeight) + 20
            Rectangle {
                id: featureIcon
                width: 40
                height: 40
                radius: 12
                color: AppTheme.colors.secondaryContainer
                Icon {
                    anchors.centerIn: parent
                    name: modelData.icon
                    size: 22
                    color: AppTheme.colors.onSecondaryContainer
                }
            }
            Column {
                id: featureTexts
                anchors.left: featureIcon.right
                anchors.leftMargin: 16
                anchors.right: parent.right
                spacing: 2
                Text {
                    width: parent.width
                    text: modelData.title
                    font: AppTheme.titleMedium
                    color: AppTheme.colors.onSurface
                    wrapMode: Text.Wrap
                }
                Text {
                    width: parent.width
                    text: modelData.description
                    font: AppTheme.bodyMedium
                    color: AppTheme.muted
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
