import QtQuick
import Sorvane

// The first page: whether the assistant is ready (signed in, and allowed in
// at least one app), the way to fix what is missing, and the two groups of
// writing tools.
PageFrame {
    id: home
    objectName: "homeScreen"
    // Given by the shell: function (destination name).
    property var goToDestination: null

    readonly property var settings: AppScope.settings
    readonly property var account: AppScope.account
    readonly property bool signedIn: account.status === "signedIn"
    readonly property bool scopeReady: settings.scope === AppSettings.Everywhere || settings.selectedApps.length > 0
    readonly property bool ready: signedIn && scopeReady
    readonly property bool narrow: AppTheme.isNarrow(Window.width > 0 ? Window.width : width)
    readonly property string bannerMessage: signedIn
        ? (scopeReady ? "Sorvane is ready. Open Write to improve your text." : "Choose at least one app for Sorvane to work in.")
        : (scopeReady ? "Sign in to Sorvane so it can help you write." : "Sign in and choose at least one app to finish setup.")

    function go(name) { if (goToDestination) goToDestination(name) }

    title: "Welcome to Sorvane"
    subtitle: "Your AI writing assistant for Windows."
    maxContentWidth: 880

    SignInPrompt {
        objectName: "homeSignInPrompt"
        compact: true
        visible: home.account.status === "signedOut" || home.account.status === "signingIn"
    }

    Rectangle {
        id: banner
        objectName: "readinessBanner"
        property string message: home.bannerMessage
        property bool ready: home.ready
        visible: !(home.account.status === "signedOut" || home.account.status === "signingIn")
        radius: 16
        color: ready ? AppTheme.colors.primaryContainer : AppTheme.alpha(AppTheme.colors.surfaceContainerHigh, 0.7)
        implicitHeight: Math.max(22, bannerText.implicitHeight) + 32
        Accessible.role: Accessible.StaticText
        Accessible.name: message
        Icon {
            id: bannerIcon
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            name: banner.ready ? "check_circle" : "info"
            size: 22
            color: banner.ready ? AppTheme.colors.onPrimaryContainer : AppTheme.colors.onSurface
        }
        Text {
            id: bannerText
            anchors.left: bannerIcon.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: banner.message
            font: AppTheme.bodyLarge
            color: banner.ready ? AppTheme.colors.onPrimaryContainer : AppTheme.colors.onSurface
            wrapMode: Text.Wrap
        }
    }

    Item {
        id: cards
        objectName: "statusCards"
        readonly property bool sideBySide: width >= 620
        readonly property real cardWidth: sideBySide ? (width - 16) / 2 : width
        readonly property real rowHeight: Math.max(accountCard.implicitHeight, scopeCard.implicitHeight)
        implicitHeight: sideBySide ? rowHeight : accountCard.implicitHeight + 16 + scopeCard.implicitHeight

        StatusCard {
            id: accountCard
            objectName: "accountStatusCard"
            width: cards.cardWidth
            height: cards.sideBySide ? cards.rowHeight : implicitHeight
            iconName: "account_circle"
            name: "Your account"
            value: home.signedIn ? "Signed in" : "Not signed in"
            detail: home.signedIn ? home.account.error : "Sign in with Google or email. Free to start."
            ready: home.signedIn
            buttonLabel: home.signedIn ? "Manage" : "Sign in"
            buttonEnabled: home.signedIn || home.account.status !== "signingIn"
            onActivated: {
                if (home.signedIn) home.go("account")
                else home.account.signIn()
            }
        }
        StatusCard {
            id: scopeCard
            objectName: "scopeStatusCard"
            x: cards.sideBySide ? cards.cardWidth + 16 : 0
            y: cards.sideBySide ? 0 : accountCard.height + 16
            width: cards.cardWidth
            height: cards.sideBySide ? cards.rowHeight : implicitHeight
            iconName: "apps"
            name: "Where Sorvane works"
            value: home.settings.scope === AppSettings.Everywhere ? "Everywhere" : "Selected apps"
            detail: home.settings.scopeSummary
            ready: home.scopeReady
            buttonLabel: "Change"
            onActivated: home.go("settings")
        }
    }

    SectionCard {
        objectName: "writingToolsCard"
        title: "Writing tools"
        subtitle: "Type or paste text in Sorvane and improve it in one click."
        iconName: "auto_awesome"
        actionComponent: Component {
            AppButton {
                objectName: "startWriting"
                kind: "filled"
                iconName: "edit_note"
                iconSize: 18
                text: "Start writing"
                onClicked: home.go("write")
            }
        }
        ToolGrid {
            objectName: "writingToolGrid"
            width: parent.width
            tools: AppScope.writing.tools
        }
    }

    SectionCard {
        objectName: "createToolsCard"
        title: "Create something new"
        subtitle: "Say what you need, and Sorvane writes it for you."
        iconName: "description"
        actionComponent: Component {
            AppButton {
                objectName: "startCreating"
                kind: "tonal"
                iconName: "auto_awesome"
                iconSize: 18
                text: "Create"
                onClicked: home.go("create")
            }
        }
        ToolGrid {
            objectName: "createToolGrid"
            width: parent.width
            tools: AppScope.create.tools
        }
    }

    // A raised card with a name, a status pill, a value, a detail and one
    // outlined button at the bottom.
    component StatusCard: AppCard {
        id: statusCard
        property string iconName
        property string name
        property string value
        property string detail
        property bool ready
        property string buttonLabel
        property bool buttonEnabled: true
        signal activated()
        padding: home.narrow ? 16 : 24
        // The content with the smallest space above the button; a card
        // stretched to its neighbour's height gives the rest to that space.
        readonly property real naturalHeight: headRow.height + 12 + valueText.height + 4 + detailText.height + 16 + statusButton.height
        implicitHeight: naturalHeight + 2 * padding

        Column {
            id: statusColumn
            width: statusCard.width - 2 * statusCard.padding
            Item {
                id: headRow
                width: parent.width
                height: Math.max(20, pill.height)
                Icon {
                    id: statusIcon
                    name: statusCard.iconName
                    size: 20
                    color: AppTheme.muted
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    anchors.left: statusIcon.right
                    anchors.leftMargin: 8
                    anchors.right: pill.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: statusCard.name
                    font: AppTheme.labelLarge
                    color: AppTheme.muted
                    elide: Text.ElideRight
                }
                StatusPill {
                    id: pill
                    objectName: "statusPill"
                    ready: statusCard.ready
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Item { width: 1; height: 12 }
            Text {
                id: valueText
                objectName: "statusValue"
                width: parent.width
                text: statusCard.value
                font: AppTheme.titleLarge
                color: AppTheme.colors.onSurface
                elide: Text.ElideRight
            }
            Item { width: 1; height: 4 }
            Text {
                id: detailText
                objectName: "statusDetail"
                width: parent.width
                text: statusCard.detail
                font: AppTheme.bodyMedium
                color: AppTheme.muted
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Item {
                id: spacer
                width: 1
                height: 16 + Math.max(0, statusCard.height - statusCard.implicitHeight)
            }
            AppButton {
                id: statusButton
                objectName: "statusButton"
                kind: "outlined"
                text: statusCard.buttonLabel
                enabled: statusCard.buttonEnabled
                onClicked: statusCard.activated()
            }
        }
    }

    component StatusPill: Rectangle {
        id: statusPill
        property bool ready
        readonly property color tint: ready ? AppTheme.success : AppTheme.colors.tertiary
        readonly property string label: ready ? "Ready" : "Needs attention"
        height: 24
        width: pillRow.implicitWidth + 20
        radius: height / 2
        color: AppTheme.alpha(tint, 0.12)
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 6
            Rectangle { width: 6; height: 6; radius: 3; color: statusPill.tint; anchors.verticalCenter: parent.verticalCenter }
            CenteredLabel {
                text: statusPill.label
                font.family: AppTheme.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: statusPill.tint
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    // The tools of one group, in one column below 560 px, else two.
    component ToolGrid: Grid {
        id: grid
        property var tools: []
        columns: width >= 560 ? 2 : 1
        columnSpacing: 14
        rowSpacing: 14
        readonly property real columnWidth: (width - (columns - 1) * 14) / columns
        Repeater {
            model: grid.tools
            Item {
                required property var modelData
                objectName: "tool-" + modelData.name
                width: grid.columnWidth
                height: Math.max(32, toolTexts.implicitHeight)
                Rectangle {
                    id: toolIcon
                    width: 32
                    height: 32
                    radius: 10
                    color: AppTheme.colors.surfaceContainerHigh
                    Icon {
                        anchors.centerIn: parent
                        name: modelData.icon.replace(/_rounded$/, "")
                        size: 17
                        color: AppTheme.muted
                    }
                }
                Column {
                    id: toolTexts
                    anchors.left: toolIcon.right
                    anchors.leftMargin: 14
                    anchors.right: parent.right
                    Text {
                        width: parent.width
                        text: modelData.label
                        font: AppTheme.titleSmall
                        color: AppTheme.colors.onSurface
                        wrapMode: Text.Wrap
                    }
                    Text {
                        width: parent.width
                        text: modelData.description
                        font: AppTheme.bodySmall
                        color: AppTheme.muted
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }
}
