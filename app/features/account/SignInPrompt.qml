import QtQuick
import Sorvane

// The invitation to sign in: the full form on the Account page, the compact
// one on the pages that need a sign-in to work.
Item {
    id: prompt
    property bool compact: false
    readonly property var account: AppScope.account
    readonly property bool narrow: AppTheme.isNarrow(Window.width > 0 ? Window.width : width)
    readonly property real inset: compact ? 16 : (narrow ? 18 : 24)

    implicitHeight: (compact ? compactBody.implicitHeight : fullBody.implicitHeight) + 2 * inset

    AccountGradientBox {
        anchors.fill: parent
        fromColor: AppTheme.alpha(AppTheme.colors.primaryContainer, 0.75)
        toColor: AppTheme.colors.surfaceContainer
        borderColor: AppTheme.alpha(AppTheme.colors.primary, 0.25)
        borderWidth: 1
        radius: 16
    }

    component SparkleTile: Rectangle {
        property real size: 48
        width: size
        height: size
        radius: size * 0.3
        color: AppTheme.colors.primary
        Icon {
            anchors.centerIn: parent
            name: "auto_awesome"
            size: parent.size * 0.5
            color: AppTheme.colors.onPrimary
        }
    }
    component Perk: Row {
        property string iconName
        property string text
        spacing: 6
        Icon { name: parent.iconName; size: 16; color: AppTheme.colors.primary; anchors.verticalCenter: parent.verticalCenter }
        Text { text: parent.text; font: AppTheme.bodySmall; color: AppTheme.muted; anchors.verticalCenter: parent.verticalCenter }
    }

    // ---- full form
    Item {
        id: fullBody
        visible: !prompt.compact
        objectName: "signInPromptFull"
        x: prompt.inset
        y: prompt.inset
        width: prompt.width - 2 * prompt.inset
        implicitHeight: Math.max(fullTile.visible ? fullTile.height : 0, fullColumn.implicitHeight)
        SparkleTile { id: fullTile; visible: !prompt.narrow; size: 48 }
        Column {
            id: fullColumn
            x: fullTile.visible ? 48 + 18 : 0
            width: parent.width - x
            Text {
                width: parent.width
                text: "Sign in to start writing"
                font: AppTheme.titleLarge
                color: AppTheme.colors.onSurface
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 4 }
            Text {
                width: parent.width
                text: "Use Google or your email. Your browser opens, and you come right back here when you're done."
                font: AppTheme.bodyMedium
                color: AppTheme.muted
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 10 }
            Flow {
                width: parent.width
                spacing: 16
                Perk { iconName: "lock"; text: "Your text isn't stored" }
                Perk { iconName: "devices"; text: "Works across Windows" }
            }
            Item { width: 1; height: 12; visible: fullError.visible }
            Text {
                id: fullError
                objectName: "signInPromptError"
                visible: prompt.account.error !== ""
                width: parent.width
                text: prompt.account.error
                font: AppTheme.bodyMedium
                color: AppTheme.colors.error
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 16 }
            SignInButton { label: "Sign in to Sorvane" }
        }
    }

    // ---- compact form
    Item {
        id: compactBody
        visible: prompt.compact
        objectName: "signInPromptCompact"
        x: prompt.inset
        y: prompt.inset
        width: prompt.width - 2 * prompt.inset
        readonly property bool hasError: prompt.account.error !== ""
        readonly property string message: hasError ? prompt.account.error
                                                   : "Sign in to use the writing tools. It's free to start."
        implicitHeight: prompt.narrow ? narrowColumn.implicitHeight
                                      : Math.max(36, compactText.implicitHeight, compactButton.implicitHeight)
        Column {
            id: narrowColumn
            visible: prompt.narrow
            width: parent.width
            spacing: 12
            Text {
                objectName: "signInPromptText"
                width: parent.width
                text: compactBody.message
                font: AppTheme.bodyMedium
                color: compactBody.hasError ? AppTheme.colors.error : AppTheme.colors.onSurface
                wrapMode: Text.Wrap
            }
            SignInButton { label: "Sign in" }
        }
        Item {
            visible: !prompt.narrow
            anchors.fill: parent
            SparkleTile { id: compactTile; size: 36; anchors.verticalCenter: parent.verticalCenter }
            Text {
                id: compactText
                objectName: "signInPromptText"
                anchors.left: compactTile.right
                anchors.leftMargin: 14
                anchors.right: compactButton.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: compactBody.message
                font: AppTheme.bodyMedium
                color: compactBody.hasError ? AppTheme.colors.error : AppTheme.colors.onSurface
                wrapMode: Text.Wrap
            }
            SignInButton {
                id: compactButton
                label: "Sign in"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
