import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// Everything the popup window shows: the header, the tool chips, the
// suggestion or a message, the user's own text and the buttons, driven by
// the popup controller through `popup`. It measures itself after every
// layout and asks the host for a window of that height: "show" once per
// opening, "resize" after that. Without a request it is empty and has no
// keys.
FocusScope {
    id: card
    objectName: "popupCard"
    required property var popup

    readonly property bool hasRequest: popup.hasRequest
    readonly property bool captured: popup.requestStatus === "captured"
    readonly property bool signedIn: popup.accountStatus === "signedIn"
    readonly property bool ready: captured && signedIn && popup.blockedReason === ""
    readonly property bool loading: popup.writingStatus === "loading"
    readonly property bool success: popup.writingStatus === "success"
    readonly property bool repliesShown: success && !popup.hasResult
    readonly property bool singleResult: success && popup.hasResult
    readonly property bool showsAccept: ready && !repliesShown && popup.action !== "smartReply"
                                        && (!success || popup.canAccept)
    // What the body shows, in the order its cases are tried.
    readonly property string bodyState: {
        if (!captured) return "info"
        if (!signedIn) return "signIn"
        if (popup.blockedReason !== "") return "blocked"
        if (popup.review && popup.writingStatus === "idle") return "review"
        if (popup.writingStatus === "idle" || loading) return "loading"
        if (popup.writingStatus === "error") return "error"
        return popup.hasResult ? "result" : "replies"
    }
    // The body cross-fades whenever this changes.
    readonly property string bodyKey: popup.writingStatus + "|" + popup.requestStatus + "|" + popup.accountStatus

    // The card's own state.
    property real lastShownOpening: 0
    property real lastHeight: 0
    property bool textUnfolded: false
    // null: nothing copied; "": the single result; else the reply copied.
    property var copiedText: null
    // Changes once per opening only, so the tool chips are made afresh for
    // each opening and kept through the changes within it.
    property real chipsOpening: 0
    // The replies as one text, which changes only when they do: the panels
    // are not made again at every change of the controller.
    readonly property string repliesKey: JSON.stringify(popup.replies)

    readonly property real sidePadding: 16
    readonly property real topPadding: 10
    readonly property real bottomPadding: 14
    // The whole content at its natural height; the window does not
    // constrain it.
    readonly property real measuredHeight: hasRequest ? topPadding + content.implicitHeight + bottomPadding : 0
    readonly property int motion: UiRuntime.reducedMotion ? 0 : 1

    implicitHeight: measuredHeight
    height: implicitHeight

    // ---- texts

    function retryHint() {
        return popup.viaShortcut ? "press " + popup.shortcutLabel + " again" : "click the Sorvane button again"
    }
    function infoText() {
        switch (popup.requestStatus) {
        case "emptyField":
            return "This text box is empty. Type something, then " + retryHint() + "."
        case "notText":
            return "What's selected isn't text, so Sorvane can't work with it."
        case "clipboard":
            return "Another app was using the clipboard. Try again in a moment."
        case "focusChanged":
            return "You switched windows before the text could be read. Try again."
        default:
            return "No text was found in " + (popup.appName !== "" ? popup.appName : "This app")
                    + ". Click in the text box or select the text you want to improve, then " + retryHint()
                    + ". Some apps, such as games or remote desktops, don't let other apps copy text."
        }
    }
    function reviewText() {
        return "Nothing was selected, so Sorvane took all the text here (" + popup.inputText.length
                + " characters). That may be more than your message. Check " + "\"" + "Your text" + "\""
                + " below, then pick an action to send it."
    }
    function hintText() {
        if (repliesShown || !popup.canAccept) return "Copy the reply, then paste it where you're answering."
        if (popup.unchanged) return "Looks good. No changes needed."
        return "AI can make mistakes. Check before accepting."
    }

    // ---- actions

    function copy(value, key) {
        popup.copy(value)
        copiedText = key
        copyTimer.restart()
    }
    function copyResult() { copy(popup.result, "") }

    Timer {
        id: copyTimer
        interval: 2000
        onTriggered: card.copiedText = null
    }

    Keys.onPressed: function (event) {
        if (!card.hasRequest) return
        if (event.key === Qt.Key_Escape) {
            event.accepted = true
            card.popup.dismiss()
        } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                   && (event.modifiers & Qt.ControlModifier)) {
            event.accepted = true
            card.popup.accept()
        }
    }

    // ---- sizing

    // Qt Quick lays positioners out only while it draws, and the host
    // keeps the window hidden until the first "show": lay the content out
    // here, inner items first, so that it measures the same either way.
    function layOut(item) {
        var children = item.children
        for (var i = 0; i < children.length; ++i) layOut(children[i])
        if (item.ensurePolished) item.ensurePolished()
    }

    function report() {
        if (!card.visible || !card.hasRequest) return
        layOut(content)
        var height = card.measuredHeight
        if (popup.openCount !== lastShownOpening) {
            lastShownOpening = popup.openCount
            lastHeight = height
            popup.show(height, AppTheme.dark)
            card.forceActiveFocus()
        } else if (Math.abs(height - lastHeight) >= 1) {
            lastHeight = height
            popup.resize(height)
        }
    }
    onMeasuredHeightChanged: Qt.callLater(report)

    Connections {
        target: card.popup
        property real seenOpening: 0
        function onChanged() {
            Qt.callLater(card.report)
            if (card.popup.openCount === seenOpening) return
            seenOpening = card.popup.openCount
            card.chipsOpening = seenOpening
            card.textUnfolded = card.popup.review
            card.copiedText = null
            copyTimer.stop()
            appear.restart()
        }
    }

    ParallelAnimation {
        id: appear
        NumberAnimation { target: content; property: "opacity"; from: 0; to: 1; duration: 200 * card.motion; easing.type: Easing.OutCubic }
        NumberAnimation { target: slide; property: "y"; from: 8; to: 0; duration: 200 * card.motion; easing.type: Easing.OutCubic }
    }

    onBodyKeyChanged: if (hasRequest) bodyFade.restart()
    NumberAnimation { id: bodyFade; target: body; property: "opacity"; from: 0; to: 1; duration: 180 * card.motion }

    // ---- content

    Column {
        id: content
        objectName: "popupContent"
        visible: card.hasRequest
        x: card.sidePadding
        y: card.topPadding
        width: card.width - 2 * card.sidePadding
        spacing: 10
        transform: Translate { id: slide }

        // Header.
        Item {
            id: header
            width: parent.width
            height: 32
            BrandMark {
                id: mark
                size: 20
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
            }
            Row {
                anchors.left: mark.right
                anchors.leftMargin: 8
                anchors.right: headerButtons.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    id: title
                    objectName: "popupTitle"
                    text: "Sorvane"
                    font: AppTheme.titleSmall
                    color: AppTheme.colors.onSurface
                }
                Text {
                    objectName: "popupAppName"
                    visible: card.popup.appName !== ""
                    width: Math.min(implicitWidth, Math.max(0, parent.width - title.width))
                    text: "  ·  " + card.popup.appName
                    font: AppTheme.bodyMedium
                    color: AppTheme.muted
                    elide: Text.ElideRight
                    anchors.baseline: title.baseline
                }
            }
            Row {
                id: headerButtons
                anchors.right: parent.right
                anchors.rightMargin: -6
                anchors.verticalCenter: parent.verticalCenter
                spacing: 0
                IconButton {
                    objectName: "openInSorvane"
                    visible: card.captured
                    width: 32
                    height: 32
                    iconName: "open_in_new"
                    iconSize: 18
                    tip: "Open in Sorvane"
                    onClicked: card.popup.openInTolvik()
                }
                IconButton {
                    objectName: "closeButton"
                    width: 32
                    height: 32
                    iconName: "close"
                    iconSize: 20
                    tip: "Close (Esc)"
                    onClicked: card.popup.dismiss()
                }
            }
        }

        // Tool chips, made afresh for each opening.
        Repeater {
            model: card.ready ? [card.chipsOpening] : []
            PopupToolChips {
                objectName: "toolChips"
                width: content.width
                popup: card.popup
            }
        }

        // Body.
        Item {
            id: body
            objectName: "popupBody"
            width: parent.width
            implicitHeight: bodyColumn.implicitHeight
            height: implicitHeight

            Column {
                id: bodyColumn
                width: parent.width
                spacing: 8

                StatusMessage {
                    objectName: "infoMessage"
                    visible: card.bodyState === "info" || card.bodyState === "blocked" || card.bodyState === "review"
                    width: parent.width
                    kind: "info"
                    text: card.bodyState === "info" ? card.infoText()
                          : card.bodyState === "blocked" ? card.popup.blockedReason
                          : card.bodyState === "review" ? card.reviewText() : ""
                }

                StatusMessage {
                    objectName: "signInMessage"
                    visible: card.bodyState === "signIn"
                    width: parent.width
                    kind: "info"
                    text: card.popup.signInNotice !== "" ? card.popup.signInNotice : "Sign in to Sorvane to get suggestions."
                    PopupButton {
                        objectName: "signInButton"
                        kind: "tonal"
                        text: "Sign in"
                        onClicked: card.popup.openSettings()
                    }
                }

                Column {
                    objectName: "loadingState"
                    visible: card.bodyState === "loading"
                    width: parent.width
                    spacing: 10
                    StatusMessage {
                        objectName: "workingMessage"
                        width: parent.width
                        kind: "loading"
                        text: card.popup.workingText
                    }
                    Skeleton {
                        width: parent.width
                        label: card.popup.workingText
                        SkeletonLines {
                            width: parent.width
                            count: card.popup.inputText.length > 120 ? 3 : 2
                        }
                    }
                }

                PopupTextPanel {
                    objectName: "resultPanel"
                    visible: card.bodyState === "result"
                    width: parent.width
                    maxTextHeight: 150
                    text: visible ? card.popup.result : ""
                }

                Repeater {
                    model: card.bodyState === "replies" ? JSON.parse(card.repliesKey) : []
                    PopupTextPanel {
                        id: replyPanel
                        required property string modelData
                        required property int index
                        objectName: "reply-" + index
                        width: bodyColumn.width
                        maxTextHeight: 72
                        text: modelData
                        IconButton {
                            objectName: "copyReply-" + replyPanel.index
                            width: 32
                            height: 32
                            iconSize: 17
                            iconName: card.copiedText === replyPanel.modelData ? "check" : "content_copy"
                            iconColor: card.copiedText === replyPanel.modelData ? AppTheme.success : AppTheme.colors.onSurfaceVariant
                            tip: "Copy"
                            onClicked: card.copy(replyPanel.modelData, replyPanel.modelData)
                        }
                    }
                }

                StatusMessage {
                    objectName: "errorMessage"
                    visible: card.bodyState === "error"
                    width: parent.width
                    kind: "error"
                    text: card.popup.error
                    PopupButton {
                        objectName: "errorSignIn"
                        visible: card.popup.errorKind === "signedOut"
                        kind: "tonal"
                        text: "Sign in"
                        onClicked: card.popup.openSettings()
                    }
                    PopupButton {
                        objectName: "retryButton"
                        visible: card.popup.errorKind !== "signedOut" && card.popup.errorKind !== "blocked"
                        kind: "tonal"
                        text: "Try again"
                        onClicked: card.popup.retry()
                    }
                }
            }
        }

        // The user's own text.
        Column {
            objectName: "yourText"
            visible: card.captured && card.popup.inputText !== ""
            width: parent.width
            spacing: 6
            // The hint beside the toggle when it fits there, else on a line
            // of its own below it.
            Item {
                id: yourTextLine
                readonly property bool hintBeside: hintMetrics.advanceWidth <= width - toggle.width - 8
                width: parent.width
                height: hint.visible && !hintBeside ? toggle.height + 2 + hint.implicitHeight
                                                    : Math.max(toggle.height, hint.visible ? hint.implicitHeight : 0)
                TextMetrics {
                    id: hintMetrics
                    font: hint.font
                    text: hint.text
                }
                AbstractButton {
                    id: toggle
                    objectName: "yourTextToggle"
                    anchors.left: parent.left
                    anchors.leftMargin: -6
                    y: yourTextLine.hintBeside || !hint.visible ? (parent.height - height) / 2 : 0
                    height: 28
                    leftPadding: 6
                    rightPadding: 4
                    hoverEnabled: true
                    text: card.popup.selection ? "Your selected text" : "Your text"
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.checkable: true
                    Accessible.checked: card.textUnfolded
                    onClicked: card.textUnfolded = !card.textUnfolded
                    contentItem: Row {
                        spacing: 2
                        Text {
                            text: toggle.text
                            font: AppTheme.labelMedium
                            color: AppTheme.colors.onSurfaceVariant
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Icon {
                            name: card.textUnfolded ? "expand_less" : "expand_more"
                            size: 18
                            color: AppTheme.muted
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    background: Rectangle {
                        radius: 6
                        color: AppTheme.colors.onSurface
                        opacity: toggle.pressed ? 0.1 : toggle.hovered ? 0.05 : 0
                    }
                }
                Text {
                    id: hint
                    objectName: "yourTextHint"
                    visible: card.success && card.ready
                    x: yourTextLine.hintBeside ? parent.width - width : 0
                    y: yourTextLine.hintBeside ? (parent.height - height) / 2 : toggle.height + 2
                    width: yourTextLine.hintBeside ? Math.ceil(hintMetrics.advanceWidth) + 1 : parent.width
                    wrapMode: Text.Wrap
                    text: card.hintText()
                    font: AppTheme.bodySmall
                    color: AppTheme.muted
                }
            }
            PopupTextPanel {
                objectName: "yourTextPanel"
                visible: card.textUnfolded
                width: parent.width
                highlighted: false
                maxTextHeight: 72
                text: visible ? card.popup.inputText : ""
            }
        }

        // A failed Accept.
        StatusMessage {
            objectName: "acceptMessage"
            visible: card.popup.message !== ""
            width: parent.width
            kind: "error"
            text: card.popup.message
        }

        // Buttons.
        Item {
            width: parent.width
            height: 32
            PopupButton {
                objectName: "copyButton"
                visible: card.singleResult && card.popup.canAccept
                anchors.left: parent.left
                anchors.leftMargin: -12
                kind: "text"
                iconName: card.copiedText === "" ? "check" : "content_copy"
                text: card.copiedText === "" ? "Copied" : "Copy"
                onClicked: card.copyResult()
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                PopupButton {
                    objectName: "dismissButton"
                    kind: "text"
                    text: "Dismiss"
                    onClicked: card.popup.dismiss()
                }
                PopupButton {
                    objectName: "acceptButton"
                    visible: card.showsAccept
                    kind: "filled"
                    iconName: "check"
                    busy: card.popup.accepting
                    text: "Accept"
                    enabled: card.success && !card.popup.accepting
                    onClicked: card.popup.accept()
                }
                PopupButton {
                    objectName: "copyFilledButton"
                    visible: card.singleResult && !card.popup.canAccept
                    kind: "filled"
                    iconName: card.copiedText === "" ? "check" : "content_copy"
                    text: card.copiedText === "" ? "Copied" : "Copy"
                    onClicked: card.copyResult()
                }
            }
        }
    }
}
