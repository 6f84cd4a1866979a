import QtQuick
import Sorvane

// The root of the main window: the theme from the settings, the title bar,
// and the onboarding flow until setup is complete, the shell after it. A
// switch between the two cross-fades over 300 ms, after which the side
// switched away from is discarded, so setup always restarts at its first
// step and the shell at Home.
Item {
    id: root
    objectName: "sorvaneRoot"

    readonly property var settings: AppScope.settings
    readonly property bool setupComplete: settings.setupComplete
    readonly property string onboardingUrl: "qrc:/qt/qml/Sorvane/features/onboarding/OnboardingFlow.qml"
    readonly property int crossFade: 300
    // The side shown, or being faded in.
    property bool showingShell: false

    Binding { target: AppTheme; property: "accentArgb"; value: root.settings.accentArgb }
    Binding { target: AppTheme; property: "mode"; value: root.settings.themeMode }
    ThemePalette { id: animatedColors }
    Binding { target: AppTheme; property: "animated"; value: animatedColors }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }

    TitleBar { setupComplete: root.setupComplete }

    // The window's back action: the shell's back rule, or a step back in
    // the onboarding, which declines on its first step.
    function back() {
        if (root.showingShell) return shellSide.item ? shellSide.item.back() : false
        return onboardingSide.item && onboardingSide.item.back ? onboardingSide.item.back() : false
    }

    function switchSides(toShell) {
        fade.stop()
        if (fade.outgoing) fade.outgoing.active = false
        var incoming = toShell ? shellSide : onboardingSide
        var outgoing = toShell ? onboardingSide : shellSide
        showingShell = toShell
        incoming.z = 1
        outgoing.z = 0
        incoming.opacity = 0
        incoming.active = true
        fade.incoming = incoming
        fade.outgoing = outgoing
        fade.start()
    }

    Component.onCompleted: {
        showingShell = setupComplete
        var side = showingShell ? shellSide : onboardingSide
        side.opacity = 1
        side.active = true
    }
    onSetupCompleteChanged: if (setupComplete !== showingShell) switchSides(setupComplete)

    ParallelAnimation {
        id: fade
        property Item incoming
        property Item outgoing
        NumberAnimation { target: fade.incoming; property: "opacity"; to: 1; duration: root.crossFade }
        NumberAnimation { target: fade.outgoing; property: "opacity"; to: 0; duration: root.crossFade }
        onFinished: {
            if (outgoing) outgoing.active = false
            outgoing = null
            incoming = null
        }
    }

    Loader {
        id: onboardingSide
        objectName: "onboardingSide"
        anchors.fill: parent
        active: false
        opacity: 0
        enabled: !root.showingShell
        readonly property bool flowExists: UiRuntime.hasFile(root.onboardingUrl)
        source: active ? (flowExists ? root.onboardingUrl : "qrc:/qt/qml/Sorvane/ui/OnboardingPlaceholder.qml") : ""
    }
    Loader {
        id: shellSide
        objectName: "shellSide"
        anchors.fill: parent
        active: false
        opacity: 0
        enabled: root.showingShell
        sourceComponent: AppShell {}
    }
}
