import QtQuick
import Sorvane

// The fix offered next to a failed request: `accountFixFor(errorKind)`
// gives the "Sign in" button for a request refused because the sign-in is
// gone, and nothing (null) for any other kind. Place it with the failure's
// kind, e.g. AccountFix { errorKind: AppScope.writing.errorKind }.
Loader {
    id: fix
    property string errorKind
    readonly property var account: AppScope.account

    function accountFixFor(kind) { return kind === "signedOut" ? signInFix : null }

    sourceComponent: accountFixFor(errorKind)
    visible: item !== null

    Component {
        id: signInFix
        AppButton {
            objectName: "accountFixSignIn"
            kind: "tonal"
            iconName: "login"
            text: "Sign in"
            enabled: fix.account.status !== "signingIn"
            onClicked: fix.account.signIn()
        }
    }
}
