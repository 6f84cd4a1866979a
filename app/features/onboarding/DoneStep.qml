import QtQuick
import Sorvane

Column {
    id: step
    objectName: "doneStep"
    readonly property var account: AppScope.account
    readonly property var settings: AppScope.settings
    readonly property bool signedIn: account.status === "signedIn"

    StepHeading {
        width: parent.width
        headline: "You're all set"
        paragraph: "Here's how Sorvane is set up. Everything can be changed later in Settings."
    }
    AppCard {
        width: parent.width
        padding: 0
        implicitHeight: summary.implicitHeight
        Column {
            id: summary
            width: parent.width
            SummaryRow {
                objectName: "summary-account"
                iconName: "person"
                title: "Account"
                value: step.signedIn ? (step.account.hasAccount ? step.account.email : "Signed in") : "Not signed in yet"
                fine: step.signedIn
            }
            Rectangle { width: parent.width; height: AppTheme.dividerThickness; color: AppTheme.colors.divider }
            SummaryRow {
                objectName: "summary-scope"
                iconName: "apps"
                title: "Works in"
                value: step.settings.scopeSummary
                fine: true
            }
            Rectangle { width: parent.width; height: AppTheme.dividerThickness; color: AppTheme.colors.divider }
            SummaryRow {
                objectName: "summary-shortcut"
                iconName: "keyboard"
                title: "Shortcut"
                value: step.settings.shortcutLabel
                fine: true
            }
        }
    }
    Item { width: 1; height: 16 }
    OnboardingNote {
        width: parent.width
        iconName: "auto_awesome"
        text: "Click the Sorvane button that appears in the text box you're typing in to get a suggestion, then Accept to put it in."
    }
    Item { width: 1; height: 12 }
    OnboardingNote {
        width: parent.width
        iconName: "keyboard"
        text: "Or press " + step.settings.shortcutLabel + " while typing in any app, including ones like WhatsApp where the button can't appear. You can change or turn these off in Settings."
    }
    Item { width: 1; height: 16; visible: !step.signedIn }
    OnboardingNote {
        objectName: "signInReminder"
        visible: !step.signedIn
        width: parent.width
        iconName: "info"
        tint: AppTheme.colors.secondary
        text: "Sign in before Sorvane can help you write. You can do it on the Account page."
    }

    component SummaryRow: Item {
        id: row
        property string iconName
        property string title
        property string value
        property bool fine
        width: summary.width
        height: 52
        Icon {
            id: rowIcon
            x: 18
            anchors.verticalCenter: parent.verticalCenter
            name: row.iconName
            size: 20
            color: AppTheme.muted
        }
        Text {
            id: rowTitle
            anchors.left: rowIcon.right
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            font: AppTheme.titleSmall
            color: AppTheme.colors.onSurface
        }
        Text {
            objectName: row.objectName + "-value"
            anchors.left: rowTitle.right
            anchors.leftMargin: 16
            anchors.right: statusIcon.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignRight
            text: row.value
            font: AppTheme.bodyMedium
            color: AppTheme.muted
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Icon {
            id: statusIcon
            objectName: row.objectName + "-status"
            property bool fine: row.fine
            anchors.right: parent.right
            anchors.rightMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            name: row.fine ? "check_circle" : "warning_amber"
            size: 20
            color: row.fine ? AppTheme.colors.primary : AppTheme.colors.secondary
        }
    }
}
