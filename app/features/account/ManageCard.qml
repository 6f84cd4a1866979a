import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// The account's actions, one row each: the update when one is known, the
// account on the web, refresh and sign out.
AppCard {
    id: card
    objectName: "manageCard"
    readonly property var account: AppScope.account
    readonly property var update: AppScope.update
    readonly property var services: AppScope.services
    signal updateChosen()
    signal signOutChosen()

    padding: 0
    implicitHeight: rows.implicitHeight + 8

    Column {
        id: rows
        y: 4
        width: card.width
        ManageRow {
            objectName: "manage-update"
            visible: card.update.hasRelease
            iconName: "system_update"
            title: "Sorvane " + card.update.releaseVersion + " is available"
            tint: AppTheme.colors.primary
            subtitle: "You have " + card.services.appVersion + ". See what's new and update."
            trailingIcon: "open_in_new"
            onClicked: card.updateChosen()
        }
        RowDivider { visible: card.update.hasRelease }
        ManageRow {
            objectName: "manage-web"
            iconName: "public"
            title: "Account on the web"
            subtitle: "Profile, password and billing"
            trailingIcon: "open_in_new"
            onClicked: card.account.openDashboard()
        }
        RowDivider {}
        ManageRow {
            objectName: "manage-refresh"
            iconName: "refresh"
            busy: card.account.refreshing
            enabled: !card.account.refreshing
            title: "Refresh"
            subtitle: "Fetch your profile from Sorvane again"
            onClicked: card.account.refresh()
        }
        RowDivider {}
        ManageRow {
            objectName: "manage-signOut"
            iconName: "logout"
            title: "Sign out"
            tint: AppTheme.colors.error
            iconTint: AppTheme.colors.error
            subtitle: "Remove this computer from your account"
            onClicked: card.signOutChosen()
        }
    }

    component RowDivider: Rectangle {
        x: 60
        width: card.width - 60
        height: AppTheme.dividerThickness
        color: AppTheme.colors.divider
    }

    component ManageRow: AbstractButton {
        id: row
        property string iconName
        property string title
        property string subtitle
        property string trailingIcon
        property color tint: AppTheme.colors.onSurface
        property color iconTint: AppTheme.muted
        property bool busy: false
        width: card.width
        hoverEnabled: true
        leftPadding: 20
        rightPadding: 20
        topPadding: 12
        bottomPadding: 12
        Accessible.role: Accessible.Button
        Accessible.name: title
        implicitHeight: Math.max(28, texts.implicitHeight) + topPadding + bottomPadding
        contentItem: Item {
            implicitHeight: Math.max(28, texts.implicitHeight)
            Item {
                id: slot
                width: 28
                height: 28
                anchors.verticalCenter: parent.verticalCenter
                Icon {
                    visible: !row.busy
                    anchors.centerIn: parent
                    name: row.iconName
                    size: 20
                    color: row.enabled ? row.iconTint : AppTheme.alpha(row.iconTint, 0.5)
                }
                BusyIndicator {
                    objectName: row.objectName + "-spinner"
                    visible: row.busy
                    running: row.busy
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    padding: 0
                    palette.dark: AppTheme.colors.primary
                }
            }
            Column {
                id: texts
                anchors.left: slot.right
                anchors.leftMargin: 12
                anchors.right: trailing.visible ? trailing.left : parent.right
                anchors.rightMargin: trailing.visible ? 12 : 0
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    text: row.title
                    font: AppTheme.titleSmall
                    color: row.enabled ? row.tint : AppTheme.alpha(row.tint, 0.5)
                    elide: Text.ElideRight
                }
                Text {
                    width: parent.width
                    text: row.subtitle
                    font: AppTheme.bodySmall
                    color: AppTheme.muted
                    wrapMode: Text.Wrap
                }
            }
            Icon {
                id: trailing
                visible: row.trailingIcon !== ""
                name: row.trailingIcon
                size: 18
                color: AppTheme.muted
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        background: Rectangle {
            color: AppTheme.colors.onSurface
            opacity: row.pressed ? 0.08 : row.hovered ? 0.04 : 0
        }
    }
}
