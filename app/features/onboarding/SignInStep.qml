import QtQuick
import Sorvane

Column {
    id: step
    objectName: "signInStep"
    readonly property var account: AppScope.account
    readonly property bool signedIn: account.status === "signedIn"

    StepHeading {
        width: parent.width
        headline: "Sign in to Sorvane"
        paragraph: "Use Google or your email. Your browser opens to sign in or create a free account, then you come right back here."
    }
    Rectangle {
        objectName: "signedInBox"
        visible: step.signedIn
        width: parent.width
        height: signedInText.implicitHeight + 32
        radius: 12
        color: AppTheme.alpha(AppTheme.colors.primaryContainer, 0.5)
        Icon {
            id: signedInIcon
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            name: "check_circle"
            size: 20
            color: AppTheme.colors.primary
        }
        Text {
            id: signedInText
            objectName: "signedInText"
            anchors.left: signedInIcon.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: step.account.hasAccount ? "Signed in as " + step.account.email : "You're signed in."
            font: AppTheme.bodyLarge
            color: AppTheme.colors.onPrimaryContainer
            wrapMode: Text.Wrap
        }
    }
    SignInButton {
        visible: step.account.status === "signingIn"
        label: "Sign in"
    }
    Item { width: 1; height: 12; visible: signInError.visible }
    Text {
        id: signInError
        objectName: "signInStepError"
        visible: !step.signedIn && step.account.status !== "signingIn" && step.account.error !== ""
        width: parent.width
        text: step.account.error
        font: AppTheme.bodyMedium
        color: AppTheme.colors.error
        wrapMode: Text.Wrap
    }
    Item { width: 1; height: 24 }
    OnboardingNote {
        width: parent.width
        iconName: "lock"
        text: "Your sign-in is kept in Windows Credential Manager on this computer. Text you improve goes to Sorvane's server and OpenAI only when you use a tool, and isn't stored."
    }
}
