import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// The Write page: the user's text with the tools that rework it, and the
// suggestion with what can be done with it (copy, take it into the text,
// paste it back into the application the text came from).
PageFrame {
    id: page
    objectName: "writeScreen"

    readonly property var writing: AppScope.writing
    readonly property var account: AppScope.account
    readonly property var desktop: AppScope.desktop
    readonly property int limit: 20000

    readonly property string status: writing.status
    readonly property bool loading: status === "loading"
    readonly property bool signedIn: account.signedIn
    readonly property bool toolsEnabled: signedIn && !loading && writing.blockedReason === ""
    readonly property bool narrow: AppTheme.isNarrow(Window.width > 0 ? Window.width : width)
    readonly property bool sideBySide: contentColumnWidth >= 900
    readonly property bool showsResultCard: sideBySide || status !== "idle"
    readonly property int inputLength: inputField.length
    readonly property bool tooLong: inputLength > limit
    // The input holds exactly the shown result ("Replace my text" was used).
    readonly property bool inputIsResult: writing.result !== "" && inputField.sentText === writing.result
    property bool replacing: false

    title: "Write"
    subtitle: "Type or paste text, then choose a writing tool."
    maxContentWidth: 1240

    function toneLabel(name) {
        var tones = writing.tones
        for (var i = 0; i < tones.length; ++i) if (tones[i].name === name) return tones[i].label
        return ""
    }
    function toolOf(name) {
        var tools = writing.tools
        for (var i = 0; i < tools.length; ++i) if (tools[i].name === name) return tools[i]
        return null
    }
    readonly property string resultTitle: {
        var action = writing.action
        if (action === "") return "Result"
        if (action === "adjustTone") return "Result · " + toneLabel(writing.tone) + " tone"
        if (action === "translate") return "Result · " + writing.language
        if (action === "reply") return "Reply ideas"
        var tool = toolOf(action)
        return tool ? "Result · " + tool.label : "Result"
    }

    function run(tool) {
        if (!toolsEnabled) return
        writing.run(tool)
    }
    // Ctrl+Enter: the tool that ran last (with the tone and language chosen
    // now), else Rewrite.
    function runDefault() {
        var action = writing.action
        run(action !== "" && toolOf(action) !== null ? action : "rewrite")
    }
    function paste() {
        var pasted = UiRuntime.clipboardText()
        if (pasted === "") return
        var start = inputField.everFocused ? Math.min(inputField.selectionStart, inputField.selectionEnd) : inputField.length
        var end = inputField.everFocused ? Math.max(inputField.selectionStart, inputField.selectionEnd) : inputField.length
        if (end > start) inputField.remove(start, end)
        inputField.insert(start, pasted)
        inputField.cursorPosition = start + pasted.length
    }
    function clear() { writing.load("") }
    function copyResult() {
        UiRuntime.copyText(writing.result)
        writing.markOutcome("copied")
        toast.show("Copied to the clipboard.")
    }
    function copyReply(index) {
        UiRuntime.copyText(writing.replies[index])
        toast.show("Copied to the clipboard.")
    }
    function askReplace() { replaceDialog.open() }
    // The app being pasted into, named in the outcome's toast.
    property string replacingIn
    function replaceInSource() {
        replacing = true
        replacingIn = writing.sourceName
        desktop.replaceInSource(writing.result)
    }
    function replaceToast(outcome, name) {
        if (outcome === "replaced") return "Pasted into " + name + ". Your clipboard was restored."
        if (outcome === "appClosed") return name + " was closed, so the text couldn't be replaced. Copy the result instead."
        if (outcome === "couldNotFocus") return "Sorvane couldn't switch to " + name + ". Copy the result and paste it yourself."
        if (outcome === "clipboardBusy") return "Another app was using the clipboard. Try again in a moment."
        if (outcome === "busy") return "Sorvane is busy. Try again in a moment."
        return "There's no app to paste into."
    }

    // The field follows the controller when the text is replaced from
    // outside (a shortcut capture, Clear, "Replace my text", a restore);
    // typing goes the other way.
    Connections {
        target: page.writing
        function onChanged() { inputField.follow() }
    }
    Connections {
        target: page.desktop
        function onReplaced(outcome) {
            page.replacing = false
            toast.show(page.replaceToast(outcome, page.replacingIn))
        }
    }
    onStatusChanged: if (narrow && status !== "idle" && !sideBySide) scrollToResult.restart()
    // After the card's new content is laid out.
    Timer {
        id: scrollToResult
        interval: 60
        onTriggered: page.scrollIntoView(resultCard)
    }
    NumberAnimation {
        id: scrolling
        target: page
        property: "contentY"
        duration: UiRuntime.reducedMotion ? 0 : 250
        easing.type: Easing.OutCubic
    }
    function scrollIntoView(item) {
        var top = item.mapToItem(page.contentItem, 0, 0).y - 16
        var bottom = top + item.height + 32
        // Its bottom in view, unless that would hide its top.
        var target = Math.min(top, Math.max(0, bottom - page.height), Math.max(0, page.contentHeight - page.height))
        if (target <= page.contentY) return
        scrolling.stop()
        scrolling.to = target
        scrolling.start()
    }

    // The page holds the keyboard focus when it opens, so that Escape and
    // Ctrl+Enter reach it before the user has clicked into it.
    Component.onCompleted: forceActiveFocus()
    // Keys that no control inside the page took.
    Keys.onPressed: function (event) {
        if (event.key === Qt.Key_Escape && page.loading) {
            page.writing.cancel()
            event.accepted = true
        } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && (event.modifiers & Qt.ControlModifier)) {
            page.runDefault()
            event.accepted = true
        }
    }
    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        onActivated: page.runDefault()
    }
    Shortcut {
        sequence: "Escape"
        enabled: page.loading
        onActivated: page.writing.cancel()
    }

    SignInPrompt {
        objectName: "writeSignInPrompt"
        compact: true
        visible: page.account.status === "signedOut" || page.account.status === "signingIn"
    }

    ShortcutBar {}

    Item {
        id: cards
        objectName: "writeCards"
        readonly property real cardWidth: page.sideBySide ? (width - 20) / 2 : width
        implicitHeight: page.sideBySide ? Math.max(inputCard.implicitHeight, resultCard.implicitHeight)
                                        : inputCard.implicitHeight + (resultCard.visible ? 20 + resultCard.implicitHeight : 0)

        // ---- the input card
        AppCard {
            id: inputCard
            objectName: "inputCard"
            width: cards.cardWidth
            height: page.sideBySide ? cards.implicitHeight : implicitHeight
            padding: page.narrow ? 16 : 20

            Column {
                width: inputCard.width - 2 * inputCard.padding
                spacing: 12

                Item {
                    width: parent.width
                    height: 36
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Your text"
                        font: AppTheme.labelLarge
                        color: AppTheme.muted
                    }
                    Row {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        IconButton {
                            objectName: "pasteButton"
                            iconName: "content_paste"
                            tip: "Paste"
                            enabled: !page.loading
                            opacity: enabled ? 1 : 0.4
                            onClicked: page.paste()
                        }
                        IconButton {
                            objectName: "clearButton"
                            iconName: "backspace"
                            tip: "Clear"
                            enabled: !page.loading && inputField.length > 0
                            opacity: enabled ? 1 : 0.4
                            onClicked: page.clear()
                        }
                    }
                }

                ScrollView {
                    id: inputScroll
                    width: parent.width
                    height: Math.min(Math.max(page.sideBySide ? 260 : 180, inputField.implicitHeight), 440)
                    clip: true
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                    TextArea {
                        id: inputField
                        objectName: "writeInput"
                        property bool everFocused: false
                        Component.onCompleted: follow()
                        placeholderText: "Type or paste your text here…"
                        placeholderTextColor: AppTheme.fieldHint
                        readOnly: page.loading
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        selectByMouse: true
                        persistentSelection: true
                        font: AppTheme.bodyLarge
                        color: AppTheme.colors.onSurface
                        selectionColor: AppTheme.alpha(AppTheme.colors.primary, 0.3)
                        selectedTextColor: AppTheme.colors.onSurface
                        leftPadding: 14
                        rightPadding: 14
                        topPadding: 12
                        bottomPadding: 12
                        Accessible.name: "Your text"
                        Accessible.description: placeholderText
                        background: Rectangle {
                            radius: AppTheme.fieldRadius
                            color: AppTheme.fieldFill
                            border.width: inputField.activeFocus ? AppTheme.fieldFocusBorder : 1
                            border.color: inputField.activeFocus ? AppTheme.colors.primary : AppTheme.colors.divider
                        }
                        onActiveFocusChanged: if (activeFocus) everFocused = true
                        // The text last given to or taken from the controller:
                        // comparing with it spares rebuilding the field's text.
                        property string sentText
                        onTextChanged: {
                            var typed = text
                            if (typed === sentText) return
                            sentText = typed
                            page.writing.setInput(typed, selectionStart, selectionEnd)
                        }
                        function follow() {
                            var wanted = page.writing.inputText
                            if (wanted === sentText) return
                            sentText = wanted
                            text = wanted
                            cursorPosition = length
                        }
                        // Tab moves on rather than typing a tab character.
                        Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                        Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                        Keys.onEscapePressed: function (event) {
                            if (page.loading) page.writing.cancel()
                            else event.accepted = false
                        }
                        Keys.onPressed: function (event) {
                            // Ctrl+Enter runs rather than breaking the line.
                            if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                    && (event.modifiers & Qt.ControlModifier)) {
                                page.runDefault()
                                event.accepted = true
                            }
                        }
                    }
                }

                Flow {
                    id: toolRow
                    objectName: "toolRow"
                    width: parent.width
                    spacing: 8
                    AppButton {
                        objectName: "tool-rewrite"
                        kind: "filled"
                        iconName: "auto_fix_high"
                        text: "Rewrite"
                        tip: "Make it clearer and smoother"
                        enabled: page.toolsEnabled
                        onClicked: page.run("rewrite")
                    }
                    Repeater {
                        model: ["fixGrammar", "shorter", "longer", "simpler", "reply"]
                        QuietButton {
                            required property string modelData
                            readonly property var tool: page.toolOf(modelData)
                            objectName: "tool-" + modelData
                            label: tool ? tool.shortLabel : ""
                            iconName: tool ? tool.icon : ""
                            pressAction: page.toolsEnabled ? function () { page.run(modelData) } : null
                            Accessible.description: tool ? tool.description : ""
                            AppToolTip { visible: parent.hovered; text: parent.tool ? parent.tool.description : "" }
                        }
                    }
                    QuietMenu {
                        key: "toneMenu"
                        label: "Change tone"
                        iconName: "record_voice_over"
                        menuEnabled: page.toolsEnabled
                        currentValue: page.writing.tone
                        items: page.writing.tones.map(function (t) { return { key: t.name, label: t.label, value: t.name } })
                        selectAction: function (name) {
                            page.writing.setTone(name)
                            page.run("adjustTone")
                        }
                    }
                    QuietMenu {
                        key: "languageMenu"
                        label: "Translate"
                        iconName: "translate"
                        menuEnabled: page.toolsEnabled
                        currentValue: page.writing.language
                        items: {
                            var current = page.writing.language
                            var list = [{ key: current, label: current, value: current }]
                            var languages = page.writing.languages
                            for (var i = 0; i < languages.length; ++i)
                                if (languages[i] !== current) list.push({ key: languages[i], label: languages[i], value: languages[i] })
                            return list
                        }
                        selectAction: function (language) {
                            page.writing.setLanguage(language)
                            page.run("translate")
                        }
                    }
                }

                Item {
                    width: parent.width
                    height: Math.max(counter.implicitHeight, blockedMessage.visible ? blockedMessage.implicitHeight : 0)
                    StatusMessage {
                        id: blockedMessage
                        objectName: "blockedMessage"
                        visible: page.tooLong
                        width: parent.width - counter.width - 12
                        kind: "error"
                        text: "Text is too long. Keep it under 20000 characters."
                    }
                    Text {
                        id: counter
                        objectName: "charCounter"
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        text: page.inputLength + " / " + page.limit
                        font: AppTheme.bodySmall
                        color: page.tooLong ? AppTheme.colors.error : AppTheme.muted
                        Accessible.name: page.inputLength + " of " + page.limit + " characters"
                    }
                }
            }
        }

        // ---- the result card
        AppCard {
            id: resultCard
            objectName: "resultCard"
            visible: page.showsResultCard
            x: page.sideBySide ? cards.cardWidth + 20 : 0
            y: page.sideBySide ? 0 : inputCard.height + 20
            width: cards.cardWidth
            height: page.sideBySide ? cards.implicitHeight : implicitHeight
            padding: page.narrow ? 16 : 20

            Column {
                width: resultCard.width - 2 * resultCard.padding
                spacing: 14

                Text {
                    objectName: "resultTitle"
                    width: parent.width
                    height: Math.max(36, implicitHeight)
                    verticalAlignment: Text.AlignVCenter
                    text: page.resultTitle
                    font: AppTheme.titleMedium
                    color: AppTheme.colors.onSurface
                    elide: Text.ElideRight
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                ResultPlaceholder {
                    visible: page.status === "idle"
                    width: parent.width
                }
                ResultLoading {
                    visible: page.loading
                    width: parent.width
                    message: page.writing.workingText
                    onCancelRequested: page.writing.cancel()
                }
                ResultError {
                    visible: page.status === "error"
                    width: parent.width
                    message: page.writing.error
                    kind: page.writing.errorKind
                    retryAction: page.writing.action !== "" ? function () { page.run(page.writing.action) } : null
                    onDismissRequested: page.writing.dismissError()
                }

                // A suggestion as one text.
                Column {
                    id: resultView
                    objectName: "resultView"
                    visible: page.status === "success" && page.writing.replies.length === 0
                    width: parent.width
                    spacing: 12
                    ResultText {
                        objectName: "resultText"
                        width: parent.width
                        text: page.writing.result
                        minimumHeight: 180
                        maximumHeight: 420
                        accessibleName: page.resultTitle
                    }
                    StatusMessage {
                        objectName: "staleNote"
                        visible: page.writing.resultIsStale && !page.inputIsResult
                        width: parent.width
                        kind: "info"
                        text: "Your text changed after this result was created."
                    }
                    Flow {
                        width: parent.width
                        spacing: 8
                        AppButton {
                            objectName: "copyResult"
                            kind: "filled"
                            iconName: "content_copy"
                            text: "Copy"
                            onClicked: page.copyResult()
                        }
                        AppButton {
                            objectName: "useResult"
                            kind: "outlined"
                            iconName: page.inputIsResult ? "check" : "swap_horiz"
                            text: page.inputIsResult ? "Replaced" : "Replace my text"
                            enabled: !page.inputIsResult
                            onClicked: page.writing.useResult()
                        }
                        AppButton {
                            id: replaceButton
                            objectName: "replaceInSource"
                            // Both: the desktop adapter does not hear of every
                            // change of the source (Unlink, Clear, a restore).
                            visible: page.desktop.canReplace && page.writing.sourceHasWindow
                            kind: "outlined"
                            iconName: page.replacing ? "" : "open_in_new"
                            text: "Replace in " + page.writing.sourceName
                            enabled: !page.replacing
                            onClicked: page.askReplace()
                            leftPadding: page.replacing ? 40 : 16
                            BusyIndicator {
                                visible: page.replacing
                                running: visible
                                x: 12
                                width: 18
                                height: 18
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        AppButton {
                            objectName: "discardResult"
                            kind: "text"
                            text: "Discard"
                            onClicked: page.writing.discardResult()
                        }
                    }
                }

                // Reply ideas, each with its own copy button.
                Column {
                    objectName: "repliesView"
                    visible: page.status === "success" && page.writing.replies.length > 0
                    width: parent.width
                    spacing: 10
                    Repeater {
                        model: page.status === "success" ? page.writing.replies : []
                        Item {
                            required property string modelData
                            required property int index
                            objectName: "reply-" + index
                            width: parent.width
                            height: replyText.height
                            ResultText {
                                id: replyText
                                width: parent.width
                                text: modelData
                                rightInset: 44
                                minimumHeight: 0
                                maximumHeight: 260
                                accessibleName: "Reply idea " + (index + 1)
                            }
                            IconButton {
                                objectName: "copyReply-" + index
                                anchors.right: parent.right
                                anchors.rightMargin: 6
                                y: 6
                                iconName: "content_copy"
                                tip: "Copy"
                                onClicked: page.copyReply(index)
                            }
                        }
                    }
                    AppButton {
                        objectName: "discardReplies"
                        kind: "text"
                        text: "Discard"
                        onClicked: page.writing.discardResult()
                    }
                }
            }
        }
    }

    // A selectable text in a highlighted panel that scrolls inside past
    // its maximum height.
    component ResultText: Rectangle {
        id: panel
        property alias text: body.text
        property real minimumHeight: 180
        property real maximumHeight: 420
        property real rightInset: 0
        property string accessibleName
        radius: 12
        color: AppTheme.alpha(AppTheme.colors.primaryContainer, AppTheme.dark ? 0.45 : 0.6)
        border.width: 1
        border.color: AppTheme.alpha(AppTheme.colors.primary, 0.18)
        height: Math.min(maximumHeight, Math.max(minimumHeight, body.implicitHeight + 28))
        Flickable {
            id: scroller
            anchors.fill: parent
            anchors.margins: 14
            anchors.rightMargin: 14 + panel.rightInset
            contentWidth: width
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            TextEdit {
                id: body
                width: scroller.width
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                wrapMode: TextEdit.Wrap
                font: AppTheme.bodyLarge
                color: AppTheme.colors.onSurface
                selectionColor: AppTheme.alpha(AppTheme.colors.primary, 0.3)
                selectedTextColor: AppTheme.colors.onSurface
                Accessible.role: Accessible.EditableText
                Accessible.name: panel.accessibleName
                Accessible.readOnly: true
            }
        }
    }

    ReplaceDialog {
        id: replaceDialog
        appName: page.writing.sourceName
        onConfirmed: page.replaceInSource()
    }

    Toast {
        id: toast
        objectName: "writeToast"
        bottomOffset: page.narrow ? 64 : 0
    }
}
