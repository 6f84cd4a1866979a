import QtQuick
import Sorvane

// A failed run: the error's message and what the user can do next. A
// refused sign-in offers "Sign in"; other errors "Try again" when the page
// gives `retryAction` (never for a blocked input), and always "Dismiss".
Rectangle {
    id: panel
    objectName: "resultError"
    property string message
    property string kind
    property var retryAction: null
    signal dismissRequested()

    readonly property var account: AppScope.account
    readonly property bool offersSignIn: kind === "signedOut"
    readonly property bool offersRetry: !offersSignIn && retryAction !== null && retryAction !== undefined
                                        && kind !== "blocked"

    radius: 12
    color: AppTheme.alpha(AppTheme.colors.error, AppTheme.dark ? 0.14 : 0.08)
    border.width: 1
    border.color: AppTheme.alpha(AppTheme.colors.error, 0.25)
    implicitHeight: column.implicitHeight + 32

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12
        Row {
            width: parent.width
            spacing: 10
            Icon {
                name: "error_outline"
                size: 18
                color: AppTheme.colors.error
            }
            Text {
                objectName: "errorMessage"
                width: parent.width - 28
                text: panel.message
                font: AppTheme.bodyMedium
                color: AppTheme.colors.error
                wrapMode: Text.Wrap
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
        }
        Flow {
            width: parent.width
            spacing: 8
            AppButton {
                objectName: "errorSignIn"
                visible: panel.offersSignIn
                kind: "tonal"
                text: "Sign in"
                enabled: panel.account.status !== "signingIn"
                onClicked: panel.account.signIn()
            }
            AppButton {
                objectName: "errorRetry"
                visible: panel.offersRetry
                kind: "outlined"
                text: "Try again"
                onClicked: if (panel.retryAction) panel.retryAction()
            }
            AppButton {
                objectName: "errorDismiss"
                kind: "text"
                text: "Dismiss"
                onClicked: panel.dismissRequested()
            }
        }
    }
}
