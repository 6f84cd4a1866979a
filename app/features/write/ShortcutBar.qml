import QtQuick
import Sorvane

// One rounded bar at the top of the Write page: the notice of the last
// shortcut use, else where the text came from, else a tip on using the
// shortcut, else nothing (`shows` false).
Rectangle {
    id: bar
    objectName: "shortcutBar"
    readonly property var desktop: AppScope.desktop
    readonly property var writing: AppScope.writing

    // "notice", "source", "tip" or "".
    readonly property string mode: desktop.hasNotice ? "notice"
                                   : writing.sourceName !== "" ? "source"
                                   : desktop.shortcutWorks ? "tip" : ""
    readonly property bool shows: mode !== ""
    readonly property bool isError: mode === "notice" && desktop.noticeIsError
    readonly property string message: {
        if (mode === "notice") return desktop.noticeMessage
        if (mode === "source")
            return "Text from " + writing.sourceName + ". Choose a tool, then use \"Replace in " + writing.sourceName
                   + "\" to put the result back."
        if (mode === "tip")
            return "Tip: in " + (desktop.worksEverywhere ? "any app" : "an allowed app") + ", press "
                   + desktop.shortcutLabel + " to get a suggestion right there. Use \"Open in Sorvane\" in the popup to work on it here."
        return ""
    }

    visible: shows
    radius: 14
    color: isError ? AppTheme.alpha(AppTheme.colors.error, AppTheme.dark ? 0.14 : 0.08)
         : mode === "tip" ? AppTheme.alpha(AppTheme.colors.surfaceContainerHigh, 0.6)
         : AppTheme.colors.secondaryContainer
    border.width: 1
    border.color: isError ? AppTheme.alpha(AppTheme.colors.error, 0.25) : AppTheme.colors.divider
    implicitHeight: shows ? Math.max(44, barText.implicitHeight + 20, actions.implicitHeight + 12) : 0

    Icon {
        id: barIcon
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        size: 18
        name: bar.isError ? "error_outline" : bar.mode === "tip" ? "lightbulb" : bar.mode === "source" ? "link" : "info_outline"
        color: bar.isError ? AppTheme.colors.error : bar.mode === "tip" ? AppTheme.muted : AppTheme.colors.onSecondaryContainer
    }
    Text {
        id: barText
        objectName: "shortcutBarText"
        anchors.left: barIcon.right
        anchors.leftMargin: 10
        anchors.right: actions.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: bar.message
        font: AppTheme.bodyMedium
        color: bar.isError ? AppTheme.colors.error : bar.mode === "tip" ? AppTheme.muted : AppTheme.colors.onSecondaryContainer
        wrapMode: Text.Wrap
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    Row {
        id: actions
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        AppButton {
            objectName: "allowApp"
            visible: bar.mode === "notice" && bar.desktop.offersAllow
            kind: "tonal"
            text: "Allow " + (bar.desktop.allowCandidate.name || "")
            anchors.verticalCenter: parent.verticalCenter
            onClicked: bar.desktop.allowCandidateApp()
        }
        IconButton {
            objectName: "dismissNotice"
            visible: bar.mode === "notice"
            iconName: "close"
            tip: "Dismiss"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: bar.desktop.dismissNotice()
        }
        AppButton {
            objectName: "unlinkSource"
            visible: bar.mode === "source"
            kind: "text"
            text: "Unlink"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: bar.writing.clearSource()
        }
    }
}
