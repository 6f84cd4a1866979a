import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// The four steps before setup is complete: welcome, sign in, where it
// works, and the summary whose button completes setup. Every choice goes to
// the settings or the account at once, so going back loses nothing; the
// step itself lives only as long as the flow.
Item {
    id: flow
    objectName: "onboardingFlow"

    readonly property var settings: AppScope.settings
    readonly property var account: AppScope.account

    readonly property var steps: [
        { name: "welcome", label: "Welcome", subtitle: "Meet Sorvane", body: "WelcomeStep.qml" },
        { name: "signIn", label: "Sign in", subtitle: "Your free account", body: "SignInStep.qml" },
        { name: "scope", label: "Where it works", subtitle: "Pick the apps", body: "ScopeStep.qml" },
        { name: "done", label: "All set", subtitle: "Review and finish", body: "DoneStep.qml" }
    ]
    property int stepIndex: 0
    readonly property string step: steps[stepIndex].name
    readonly property int stepNumber: stepIndex + 1

    readonly property bool withPanel: width >= 960
    readonly property bool narrow: AppTheme.isNarrow(width)
    readonly property bool signedIn: account.status === "signedIn"
    readonly property bool canContinue: {
        if (step === "signIn") return account.status !== "signingIn" && account.status !== "loading"
        if (step === "scope") return settings.scope !== AppSettings.SelectedApps || settings.selectedApps.length > 0
        return true
    }
    readonly property string primaryLabel: step === "welcome" ? "Get started"
                                          : step === "signIn" && !signedIn ? "Sign in"
                                          : step === "done" ? "Open Sorvane" : "Continue"
    // A sign-in started by the primary button, whose end moves the flow on.
    property bool awaitingSignIn: false

    function indexOf(name) {
        for (var i = 0; i < steps.length; ++i) if (steps[i].name === name) return i
        return -1
    }
    function goToStep(name) {
        var index = indexOf(name)
        if (index >= 0 && index !== stepIndex) stepIndex = index
    }
    // True when the request was absorbed: only the first step lets the
    // window's own back action go ahead.
    function back() {
        if (stepIndex === 0) return false
        stepIndex = stepIndex - 1
        return true
    }
    function next() {
        if (!canContinue) return
        if (step === "welcome") goToStep("signIn")
        else if (step === "signIn") {
            if (signedIn) goToStep("scope")
            else {
                awaitingSignIn = true
                account.signIn()
            }
        } else if (step === "scope") goToStep("done")
        else settings.completeSetup()
    }
    function skip() { goToStep("scope") }
    function followSignInElsewhere() {
        if (step === "welcome" && account.status === "signingIn") goToStep("signIn")
    }

    Connections {
        target: flow.account
        function onChanged() { flow.followSignInElsewhere() }
        function onSignInEnded() {
            if (!flow.awaitingSignIn) return
            flow.awaitingSignIn = false
            if (flow.signedIn && flow.step === "signIn") flow.goToStep("scope")
        }
    }
    Component.onCompleted: {
        followSignInElsewhere()
        body.show(false)
    }
    onStepIndexChanged: body.show(true)

    Shortcut {
        sequences: [StandardKey.Back, "Back"]
        onActivated: flow.back()
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.colors.surface
    }

    // ---- side panel
    Item {
        id: panel
        objectName: "onboardingPanel"
        visible: flow.withPanel
        width: flow.withPanel ? 360 : 0
        height: parent.height
        readonly property color textColor: AppTheme.colors.onPrimaryContainer
        AccountGradientBox {
            anchors.fill: parent
            radius: 0
            fromColor: AppTheme.colors.primaryContainer
            toColor: AppTheme.mix(AppTheme.colors.surface, AppTheme.colors.secondaryContainer, 0.7)
        }
        Column {
            x: 36
            y: 40
            width: parent.width - 72
            BrandMark { size: 52; wordmark: true }
            Item { width: 1; height: 56 }
            Repeater {
                model: flow.steps
                StepTile {
                    required property var modelData
                    required property int index
                    objectName: "stepTile-" + modelData.name
                    width: parent.width
                    number: index + 1
                    label: modelData.label
                    subtitle: modelData.subtitle
                    state_: index < flow.stepIndex ? "done" : index === flow.stepIndex ? "active" : "upcoming"
                    last: index === flow.steps.length - 1
                    textColor: panel.textColor
                }
            }
        }
        Text {
            x: 36
            width: parent.width - 72
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 32
            text: "Your AI writing assistant for Windows."
            font: AppTheme.bodyMedium
            color: AppTheme.alpha(panel.textColor, 0.75)
            wrapMode: Text.Wrap
        }
    }

    // ---- the step
    Item {
        id: stepArea
        anchors.left: panel.right
        anchors.right: parent.right
        height: parent.height
        readonly property real hPad: flow.narrow ? 20 : 40
        readonly property real vPad: flow.narrow ? 28 : 48
        readonly property real columnWidth: Math.max(0, Math.min(640, width - 2 * hPad))

        Flickable {
            id: scroller
            anchors.top: parent.top
            anchors.bottom: footer.top
            width: parent.width
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight + 2 * stepArea.vPad
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Column {
                id: content
                x: (scroller.width - width) / 2
                y: stepArea.vPad
                width: stepArea.columnWidth
                BrandMark {
                    objectName: "onboardingLogo"
                    visible: !flow.withPanel
                    size: 40
                    wordmark: true
                }
                Item { width: 1; height: 28; visible: !flow.withPanel }
                Text {
                    objectName: "stepCounter"
                    text: "Step " + flow.stepNumber + " of " + 4
                    font: AppTheme.labelLarge
                    color: AppTheme.colors.primary
                }
                Item { width: 1; height: 12 }
                StackView {
                    id: body
                    objectName: "stepBody"
                    width: parent.width
                    height: currentItem ? currentItem.implicitHeight : 0
                    clip: false
                    function show(animated) {
                        var url = Qt.resolvedUrl(flow.steps[flow.stepIndex].body)
                        var properties = { width: Qt.binding(function () { return body.width }) }
                        if (depth === 0) push(url, properties, StackView.Immediate)
                        else replace(null, url, properties,
                                     animated && !UiRuntime.reducedMotion ? StackView.ReplaceTransition : StackView.Immediate)
                    }
                    replaceEnter: Transition {
                        ParallelAnimation {
                            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic }
                            NumberAnimation { property: "x"; from: body.width * 0.03; to: 0; duration: 220; easing.type: Easing.OutCubic }
                        }
                    }
                    replaceExit: Transition {
                        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 220; easing.type: Easing.OutCubic }
                    }
                }
            }
        }

        Column {
            id: footer
            anchors.bottom: parent.bottom
            width: parent.width
            Rectangle {
                objectName: "onboardingProgress"
                visible: !flow.withPanel
                width: parent.width
                height: 2
                color: AppTheme.alpha(AppTheme.colors.primary, 0.15)
                Rectangle {
                    width: parent.width * flow.stepNumber / 4
                    height: parent.height
                    color: AppTheme.colors.primary
                }
            }
            Rectangle {
                objectName: "onboardingDivider"
                visible: flow.withPanel
                width: parent.width
                height: AppTheme.dividerThickness
                color: AppTheme.colors.divider
            }
            Item {
                width: parent.width
                readonly property real vSpace: flow.narrow ? 12 : 20
                height: actions.implicitHeight + 2 * vSpace
                Item {
                    id: actions
                    x: (parent.width - width) / 2
                    y: parent.vSpace
                    width: stepArea.columnWidth
                    implicitHeight: primary.implicitHeight
                    height: implicitHeight
                    IconButton {
                        objectName: "onboardingBackIcon"
                        visible: flow.stepIndex > 0 && flow.narrow
                        iconName: "arrow_back"
                        tip: "Back"
                        anchors.verticalCenter: parent.verticalCenter
                        onClicked: flow.back()
                    }
                    AppButton {
                        objectName: "onboardingBack"
                        visible: flow.stepIndex > 0 && !flow.narrow
                        kind: "text"
                        iconName: "arrow_back"
                        text: "Back"
                        anchors.verticalCenter: parent.verticalCenter
                        onClicked: flow.back()
                    }
                    Row {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        AppButton {
                            objectName: "onboardingSkip"
                            visible: flow.step === "signIn" && !flow.signedIn
                            kind: "text"
                            text: "Skip for now"
                            anchors.verticalCenter: parent.verticalCenter
                            onClicked: flow.skip()
                        }
                        AppButton {
                            id: primary
                            objectName: "onboardingNext"
                            kind: "filled"
                            text: flow.primaryLabel
                            enabled: flow.canContinue
                            onClicked: flow.next()
                            // The text followed by a forward arrow.
                            contentItem: Row {
                                spacing: 8
                                Text {
                                    text: primary.text
                                    font: primary.font
                                    color: primary.contentColor
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Icon {
                                    name: "arrow_forward"
                                    size: primary.iconSize
                                    color: primary.contentColor
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
