import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// The side bar's account entry: the signed-in user as a tile (or an avatar
// when the bar is collapsed), else a sign-in button. The shell sets
// `expanded`, `selected` and `openAccount`.
Item {
    id: entry
    objectName: "nav-account"
    property bool expanded: true
    property bool selected: false
    property var openAccount: null
    readonly property var account: AppScope.account
    readonly property bool signedIn: account.status === "signedIn"
    readonly property bool busy: account.status === "loading" || account.status === "signingIn"

    implicitWidth: expanded ? 224 : 52
    implicitHeight: signedIn ? (expanded ? tile.implicitHeight : 40) : 40

    // Not signed in: show the page, then start the sign-in unless one runs
    // or the stored sign-in is still being read.
    function activate() {
        if (openAccount) openAccount()
        if (!signedIn && !busy) account.signIn()
    }

    // ---- signed in, expanded
    AbstractButton {
        id: tile
        objectName: "accountTile"
        visible: entry.signedIn && entry.expanded
        width: entry.width
        implicitHeight: Math.max(32, nameColumn.implicitHeight) + 16
        height: implicitHeight
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: entry.account.displayName
        Accessible.checked: entry.selected
        onClicked: entry.activate()
        background: Rectangle {
            radius: 12
            color: entry.selected ? AppTheme.colors.primaryContainer : AppTheme.alpha(AppTheme.colors.primaryContainer, 0.6)
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: AppTheme.colors.onSurface
                opacity: tile.pressed ? 0.08 : tile.hovered ? 0.04 : 0
            }
        }
        contentItem: Item {
            Avatar { id: tileAvatar; x: 2; anchors.verticalCenter: parent.verticalCenter }
            Column {
                id: nameColumn
                anchors.left: tileAvatar.right
                anchors.leftMargin: 10
                anchors.right: chevron.left
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    width: parent.width
                    text: entry.account.displayName
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: AppTheme.colors.onPrimaryContainer
                    elide: Text.ElideRight
                }
                Text {
                    visible: !entry.account.hasAccount
                    text: "Loading…"
                    font: AppTheme.bodySmall
                    color: AppTheme.muted
                }
            }
            Icon {
                id: chevron
                name: "chevron_right"
                size: 18
                color: AppTheme.muted
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        leftPadding: 8
        rightPadding: 8
    }

    // ---- signed in, collapsed
    AbstractButton {
        id: avatarButton
        objectName: "accountAvatar"
        visible: entry.signedIn && !entry.expanded
        width: 40
        height: 40
        anchors.horizontalCenter: parent.horizontalCenter
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: entry.account.displayName + " · " + "Account"
        onClicked: entry.activate()
        contentItem: Item { Avatar { anchors.centerIn: parent } }
        background: Rectangle {
            radius: width / 2
            color: entry.selected ? AppTheme.colors.primaryContainer : "transparent"
        }
        AppToolTip {
            visible: avatarButton.hovered
            text: entry.account.displayName + " · " + "Account"
        }
    }

    // ---- not signed in, expanded
    AppButton {
        id: signInWide
        objectName: "accountSignIn"
        visible: !entry.signedIn && entry.expanded
        width: entry.width
        kind: "tonal"
        iconName: entry.busy ? "" : "login"
        text: entry.account.status === "signingIn" ? "Waiting for browser…" : "Sign in"
        onClicked: entry.activate()
        BusyIndicator {
            visible: entry.busy
            running: visible
            width: 16
            height: 16
            padding: 0
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            palette.dark: AppTheme.colors.onSecondaryContainer
        }
        leftPadding: entry.busy ? 16 + 16 + 8 : 16
    }

    // ---- not signed in, collapsed
    AbstractButton {
        id: signInNarrow
        objectName: "accountSignInIcon"
        visible: !entry.signedIn && !entry.expanded
        width: 40
        height: 40
        anchors.horizontalCenter: parent.horizontalCenter
        hoverEnabled: true
        readonly property string tip: entry.account.status === "signingIn" ? "Finish signing in in your browser" : "Sign in"
        Accessible.role: Accessible.Button
        Accessible.name: tip
        onClicked: entry.activate()
        background: Rectangle {
            radius: 12
            color: AppTheme.colors.secondaryContainer
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: AppTheme.colors.onSurface
                opacity: signInNarrow.pressed ? 0.1 : signInNarrow.hovered ? 0.05 : 0
            }
        }
        contentItem: Item {
            Icon {
                visible: !entry.busy
                anchors.centerIn: parent
                name: "login"
                size: 20
                color: AppTheme.colors.onSecondaryContainer
            }
            BusyIndicator {
                visible: entry.busy
                running: visible
                anchors.centerIn: parent
                width: 18
                height: 18
                padding: 0
                palette.dark: AppTheme.colors.onSecondaryContainer
            }
        }
        AppToolTip {
            visible: signInNarrow.hovered
            text: signInNarrow.tip
        }
    }

    component Avatar: Rectangle {
        width: 32
        height: 32
        radius: 16
        color: AppTheme.colors.primary
        Text {
            anchors.centerIn: parent
            text: entry.account.initial
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Bold
            color: AppTheme.colors.onPrimary
        }
    }
}
