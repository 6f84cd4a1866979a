import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// Starts the browser sign-in; while one runs, says so and offers to open
// the page again or to cancel.
Item {
    id: signInButton
    property string label: "Sign in"
    readonly property var account: AppScope.account
    readonly property bool waiting: account.status === "signingIn"

    implicitWidth: waiting ? waitingColumn.implicitWidth : button.implicitWidth
    implicitHeight: waiting ? waitingColumn.implicitHeight : button.implicitHeight

    AppButton {
        id: button
        objectName: "signInButton"
        visible: !signInButton.waiting
        kind: "filled"
        iconName: "login"
        text: signInButton.label
        enabled: signInButton.account.status !== "loading"
        onClicked: signInButton.account.signIn()
    }

    Column {
        id: waitingColumn
        objectName: "signInWaiting"
        visible: signInButton.waiting
        spacing: 8
        Row {
            spacing: 10
            BusyIndicator {
                width: 16
                height: 16
                padding: 0
                running: parent.visible
                palette.dark: AppTheme.colors.primary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: "Finish signing in in your browser…"
                font: AppTheme.bodyMedium
                color: AppTheme.colors.onSurface
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Row {
            spacing: 4
            AppButton {
                objectName: "signInReopen"
                kind: "text"
                text: "Open the page again"
                onClicked: signInButton.account.reopenSignInPage()
            }
            AppButton {
                objectName: "signInCancel"
                kind: "text"
                text: "Cancel"
                onClicked: signInButton.account.cancelSignIn()
            }
        }
    }
}
