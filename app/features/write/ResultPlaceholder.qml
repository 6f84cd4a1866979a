import QtQuick
import Sorvane

// The result area before anything ran: what will appear and that nothing
// is sent yet.
Item {
    objectName: "resultPlaceholder"
    implicitHeight: 200
    Accessible.role: Accessible.StaticText
    Accessible.name: "Your result will appear here. Nothing is sent until you choose a tool."
    Column {
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 6
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "auto_awesome"
            size: 28
            color: AppTheme.alpha(AppTheme.muted, 0.6)
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Your result will appear here."
            font: AppTheme.bodyLarge
            color: AppTheme.muted
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Nothing is sent until you choose a tool."
            font: AppTheme.bodySmall
            color: AppTheme.alpha(AppTheme.muted, 0.8)
            wrapMode: Text.Wrap
        }
    }
}
