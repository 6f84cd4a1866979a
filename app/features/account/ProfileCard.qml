import QtQuick
import Sorvane

// The signed-in user: avatar with the initial, the display name, the
// e-mail when it is not the name, this computer, and the last error.
Item {
    id: card
    objectName: "profileCard"
    readonly property var account: AppScope.account
    readonly property bool wide: width >= 620
    readonly property real avatarSize: wide ? 88 : 64
    readonly property real sideInset: wide ? 32 : 22

    implicitHeight: Math.max(avatarSize, details.implicitHeight) + 2 * 26

    AccountGradientBox {
        anchors.fill: parent
        direction: "horizontal"
        fromColor: AppTheme.alpha(AppTheme.colors.primaryContainer, 0.8)
        toColor: AppTheme.colors.surfaceContainer
        borderColor: AppTheme.alpha(AppTheme.colors.primary, 0.15)
        borderWidth: 1
        radius: 16
    }

    Row {
        x: card.sideInset
        y: 26
        width: card.width - 2 * card.sideInset
        Rectangle {
            id: avatar
            objectName: "profileAvatar"
            width: card.avatarSize
            height: card.avatarSize
            radius: width / 2
            color: AppTheme.colors.primary
            anchors.verticalCenter: parent.verticalCenter
            Text {
                anchors.centerIn: parent
                text: card.account.initial
                font.family: AppTheme.fontFamily
                font.pixelSize: card.avatarSize * 0.42
                font.weight: Font.Bold
                color: AppTheme.colors.onPrimary
            }
        }
        Item { width: card.wide ? 28 : 18; height: 1 }
        Rectangle {
            visible: card.wide
            width: 1
            height: 88
            color: AppTheme.alpha(AppTheme.muted, 0.3)
            anchors.verticalCenter: parent.verticalCenter
        }
        Item { visible: card.wide; width: 24; height: 1 }
        Column {
            id: details
            width: parent.width - x
            spacing: 4
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "profileName"
                width: parent.width
                text: card.account.displayName
                font.family: AppTheme.fontFamily
                font.pixelSize: 21
                font.weight: Font.Bold
                color: AppTheme.colors.onSurface
                elide: Text.ElideRight
            }
            DetailLine {
                objectName: "profileEmail"
                visible: card.account.email !== "" && card.account.email !== card.account.displayName
                iconName: "mail_outline"
                text: card.account.email
            }
            DetailLine {
                objectName: "profileComputer"
                visible: card.account.computerName !== ""
                iconName: "computer"
                text: "This " + "computer" + ": " + card.account.computerName
            }
            Item { width: 1; height: 4; visible: profileError.visible }
            Text {
                id: profileError
                objectName: "profileError"
                visible: card.account.error !== ""
                width: parent.width
                text: card.account.error
                font: AppTheme.bodyMedium
                color: AppTheme.colors.error
                wrapMode: Text.Wrap
            }
        }
    }

    component DetailLine: Row {
        id: line
        property string iconName
        property string text
        width: details.width
        spacing: 8
        Icon { name: line.iconName; size: 16; color: AppTheme.muted; anchors.verticalCenter: parent.verticalCenter }
        Text {
            width: line.width - 24
            text: line.text
            font: AppTheme.bodyMedium
            color: AppTheme.muted
            elide: Text.ElideRight
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
