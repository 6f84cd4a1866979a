import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Sorvane

// Who is signed in and on which computer, the account on the web, refresh
// and sign out; the invitation to sign in otherwise.
Item {
    id: screen
    objectName: "accountScreen"
    readonly property var account: AppScope.account
    readonly property var update: AppScope.update
    readonly property var services: AppScope.services

    // "loading", "profile" or "signIn": what the page shows first.
    readonly property string shows: {
        var status = account.status
        if (status === "loading" || (status === "signedIn" && !account.hasAccount && account.error === ""))
            return "loading"
        return status === "signedIn" ? "profile" : "signIn"
    }

    function openUpdateDialog() {
        var url = "qrc:/qt/qml/Sorvane/features/update/UpdateDialog.qml"
        if (updateDialog.item) updateDialog.item.open()
        else if (UiRuntime.hasFile(url)) updateDialog.setSource(url)
    }
    function confirmSignOut() { signOutDialog.open() }

    WavesPainter {
        width: 340
        height: 120
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        backColor: AppTheme.alpha(AppTheme.colors.primary, 0.05)
        frontColor: AppTheme.alpha(AppTheme.colors.primary, 0.11)
    }

    PageFrame {
        id: frame
        anchors.fill: parent
        title: "Account"
        subtitle: "Your sign-in to Sorvane on this computer."
        maxContentWidth: 1080

        Item {
            objectName: "accountLoading"
            visible: screen.shows === "loading"
            height: 48 + 36 + 48
            BusyIndicator {
                anchors.centerIn: parent
                width: 36
                height: 36
                running: parent.visible
                palette.dark: AppTheme.colors.primary
            }
        }
        Column {
            objectName: "accountProfile"
            visible: screen.shows === "profile"
            spacing: 16
            ProfileCard { width: parent.width }
            ManageCard {
                width: parent.width
                onUpdateChosen: screen.openUpdateDialog()
                onSignOutChosen: screen.confirmSignOut()
            }
        }
        SignInPrompt {
            objectName: "accountSignInPrompt"
            visible: screen.shows === "signIn"
        }
        PrivacyNote {
            text: "When you use a writing tool, the text is sent to Sorvane's server and on to OpenAI to make the suggestion. Sorvane doesn't keep your text; only how many suggestions you used is counted. Your sign-in is kept in Windows Credential Manager on this computer."
        }
    }

    Dialog {
        id: signOutDialog
        objectName: "signOutDialog"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: Math.min(420, screen.width - 32)
        padding: 24
        topPadding: 20
        title: "Sign out of Sorvane?"
        // Any way of closing but the "Sign out" button counts as "Cancel".
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        function confirm() {
            close()
            screen.account.signOut()
        }
        background: Rectangle {
            radius: 20
            color: AppTheme.colors.surfaceContainerHigh
        }
        header: Text {
            leftPadding: 24
            rightPadding: 24
            topPadding: 24
            text: signOutDialog.title
            font: AppTheme.titleLarge
            color: AppTheme.colors.onSurface
            wrapMode: Text.Wrap
        }
        contentItem: Text {
            text: "This computer is removed from your account. You can sign in again any time."
            font: AppTheme.bodyMedium
            color: AppTheme.muted
            wrapMode: Text.Wrap
        }
        footer: Item {
            implicitHeight: dialogButtons.implicitHeight + 20
            Row {
                id: dialogButtons
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.top: parent.top
                spacing: 8
                AppButton {
                    objectName: "signOutCancel"
                    kind: "text"
                    text: "Cancel"
                    onClicked: signOutDialog.close()
                }
                AppButton {
                    objectName: "signOutConfirm"
                    kind: "filled"
                    text: "Sign out"
                    onClicked: signOutDialog.confirm()
                }
            }
        }
    }

    Loader {
        id: updateDialog
        anchors.fill: parent
        onLoaded: if (item.open) item.open()
    }
}
