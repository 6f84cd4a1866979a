import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// The Create page: pick a create tool, fill in its short form, choose the
// options, generate a text and revise it, copy it or take it to Write. Each
// tool keeps its own inputs and result.
PageFrame {
    id: page
    objectName: "createScreen"
    // Given by the shell.
    property var goToWrite: null
    property bool showsToolPicker: true

    readonly property var create: AppScope.create
    readonly property var account: AppScope.account
    readonly property var form: create.form
    readonly property string selected: create.selected
    readonly property var selectedTool: toolOf(selected)
    readonly property bool running: create.running
    readonly property bool canGenerate: account.signedIn && !running && create.blockedReason === ""
    readonly property bool narrow: AppTheme.isNarrow(Window.width > 0 ? Window.width : width)
    readonly property int limit: 20000

    title: showsToolPicker || !selectedTool ? "Create" : selectedTool.label
    subtitle: showsToolPicker || !selectedTool ? "Say what you need in any language, and Sorvane writes it for you."
                                               : selectedTool.description
    maxContentWidth: 860

    function toolOf(name) {
        var tools = create.tools
        for (var i = 0; i < tools.length; ++i) if (tools[i].name === name) return tools[i]
        return null
    }
    function generate() { if (canGenerate) create.generate() }
    function editInWrite(text) {
        AppScope.writing.load(text)
        if (goToWrite) goToWrite()
    }
    function showToast(message) { toast.show(message) }

    NumberAnimation {
        id: scrolling
        target: page
        property: "contentY"
        duration: UiRuntime.reducedMotion ? 0 : 250
        easing.type: Easing.OutCubic
    }
    // Keeps `item` visible at the bottom of the page.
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
            page.create.cancel()
            event.accepted = true
        } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && (event.modifiers & Qt.ControlModifier)) {
            page.generate()
            event.accepted = true
        }
    }
    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        onActivated: page.generate()
    }
    Shortcut {
        sequence: "Escape"
        enabled: page.running
        onActivated: page.create.cancel()
    }

    SignInPrompt {
        objectName: "createSignInPrompt"
        compact: true
        visible: page.account.status === "signedOut" || page.account.status === "signingIn"
    }

    Flow {
        objectName: "toolPicker"
        visible: page.showsToolPicker
        spacing: 8
        Repeater {
            model: page.create.tools
            QuietButton {
                required property var modelData
                objectName: "pick-" + modelData.name
                label: modelData.shortLabel
                iconName: modelData.icon
                selected: page.selected === modelData.name
                pressAction: function () { page.create.select(modelData.name) }
                Accessible.description: modelData.description
                AppToolTip { visible: parent.hovered; text: parent.modelData.description }
            }
        }
    }

    // One form per tool: switching tools builds the other tool's card.
    Column {
        id: formArea
        spacing: 8
        Repeater {
            model: [page.selected]
            FormCard {
                required property string modelData
                tool: modelData
                width: formArea.width
            }
        }
        Text {
            objectName: "formCounter"
            anchors.right: parent.right
            readonly property int chars: page.form.chars || 0
            text: chars + " / " + page.limit
            font: AppTheme.bodySmall
            color: chars > page.limit ? AppTheme.colors.error : AppTheme.muted
            Accessible.name: chars + " of " + page.limit + " characters"
        }
    }

    // The selected tool's result card, built again for another tool.
    Loader {
        id: resultLoader
        objectName: "createResultArea"
        readonly property string key: page.selected
        onKeyChanged: { active = false; active = true }
        visible: item !== null && item.shows
        height: visible ? item.implicitHeight : 0
        sourceComponent: Component {
            CreateResult { tool: resultLoader.key; createPage: page }
        }
    }

    component FormCard: AppCard {
        id: card
        property string tool
        objectName: "formCard-" + tool
        readonly property var form: page.form
        readonly property bool takesAbout: tool === "email" || tool === "smartReply" || tool === "proposal"
        readonly property bool hasPlatforms: (form.platforms || []).length > 0
        readonly property var fields: ({
            email: ["What should it say?", "In any language, e.g. I need Monday off for a family event and will finish the report before I go", "Who is it to?", "e.g. my manager, or a new client"],
            summarize: ["Text to summarize", "Paste an article, a long email, meeting notes…", "", ""],
            smartReply: ["The message you got", "Paste the message you want to answer", "What do you want to say? (optional)", "e.g. yes, but not before Thursday"],
            proposal: ["The job post or client request", "Paste what they are looking for", "Your skills and experience", "e.g. 4 years of Laravel, built 3 online shops, can start now"],
            socialPost: ["What is the post about?", "e.g. our shop is open on Friday, with 10% off everything", "", ""],
            ask: ["What should Sorvane write?", "e.g. a birthday wish for a colleague, or three names for a coffee shop", "", ""]
        })[tool] || ["", "", "", ""]
        readonly property bool hasAnyInput: (form.text || "") !== "" || (takesAbout && (form.about || "") !== "") || form.hasResult
        padding: page.narrow ? 16 : 20

        Column {
            width: card.width - 2 * card.padding
            spacing: 14

            Flow {
                objectName: "platformRow"
                visible: card.hasPlatforms
                width: parent.width
                spacing: 8
                Repeater {
                    model: card.form.platforms || []
                    QuietButton {
                        required property var modelData
                        objectName: "platform-" + modelData.name
                        label: modelData.label
                        selected: card.form.platform === modelData.name
                        pressAction: page.running ? null : function () { page.create.setPlatform(modelData.name) }
                    }
                }
            }

            // Email asks for the recipient first.
            FormInput {
                id: aboutFirst
                visible: card.tool === "email"
                width: parent.width
                isMain: false
                label: card.fields[2]
                hint: card.fields[3]
            }
            Rectangle { visible: card.tool === "email"; width: parent.width; height: 1; color: AppTheme.colors.divider }
            FormInput {
                width: parent.width
                isMain: true
                label: card.fields[0]
                hint: card.fields[1]
                tall: card.tool === "summarize"
            }
            Rectangle {
                visible: card.takesAbout && card.tool !== "email"
                width: parent.width
                height: 1
                color: AppTheme.colors.divider
            }
            FormInput {
                visible: card.takesAbout && card.tool !== "email"
                width: parent.width
                isMain: false
                label: card.fields[2]
                hint: card.fields[3]
                tall: card.tool === "proposal"
            }

            Rectangle { width: parent.width; height: 1; color: AppTheme.colors.divider }

            Item {
                id: optionsRow
                width: parent.width
                readonly property bool stacked: page.narrow
                implicitHeight: stacked ? options.implicitHeight + 12 + buttons.implicitHeight
                                        : Math.max(options.implicitHeight, buttons.implicitHeight)
                height: implicitHeight
                Flow {
                    id: options
                    objectName: "formOptions"
                    width: optionsRow.stacked ? parent.width : parent.width - buttons.implicitWidth - 12
                    spacing: 8
                    QuietMenu {
                        key: "formatMenu"
                        visible: card.tool === "summarize"
                        prefix: "As"
                        label: page.labelIn(page.create.formats, card.form.format)
                        menuEnabled: !page.running
                        currentValue: card.form.format
                        items: page.create.formats.map(function (f) { return { key: f.name, label: f.label, value: f.name } })
                        selectAction: function (name) { page.create.setFormat(name) }
                    }
                    QuietMenu {
                        key: "lengthMenu"
                        visible: card.form.platform !== "x"
                        prefix: "Length"
                        label: page.labelIn(page.create.lengths, card.form.length)
                        menuEnabled: !page.running
                        currentValue: card.form.length
                        items: page.create.lengths.map(function (l) { return { key: l.name, label: l.label, value: l.name } })
                        selectAction: function (name) { page.create.setLength(name) }
                    }
                    QuietMenu {
                        key: "toneOption"
                        visible: card.tool !== "summarize" && card.tool !== "ask"
                        prefix: "Tone"
                        label: card.form.tone === "" ? "Natural" : page.labelIn(page.create.tones, card.form.tone)
                        menuEnabled: !page.running
                        currentValue: card.form.tone
                        items: [{ key: "natural", label: "Natural", value: "" }].concat(
                                   page.create.tones.map(function (t) { return { key: t.name, label: t.label, value: t.name } }))
                        selectAction: function (name) { page.create.setTone(name) }
                    }
                    QuietMenu {
                        key: "languageOption"
                        readonly property string sameLabel: card.tool === "smartReply" ? "Same as the message"
                                                          : card.tool === "summarize" ? "Same as the text" : "Same as I write"
                        prefix: "Language"
                        label: card.form.language === "" ? sameLabel : card.form.language
                        menuEnabled: !page.running
                        currentValue: card.form.language
                        items: [{ key: "same", label: sameLabel, value: "" }].concat(
                                   page.create.languages.map(function (l) { return { key: l, label: l, value: l } }))
                        selectAction: function (language) { page.create.setLanguage(language) }
                    }
                }
                Row {
                    id: buttons
                    anchors.right: parent.right
                    y: optionsRow.stacked ? options.height + 12 : 0
                    spacing: 8
                    IconButton {
                        objectName: "startOver"
                        visible: card.hasAnyInput
                        enabled: !page.running
                        opacity: enabled ? 1 : 0.4
                        iconName: "restart_alt"
                        tip: "Start over"
                        anchors.verticalCenter: parent.verticalCenter
                        onClicked: page.create.clear()
                    }
                    AppButton {
                        objectName: "generate"
                        kind: "filled"
                        iconName: "auto_awesome"
                        text: card.form.hasResult ? "Again" : "Generate"
                        enabled: page.canGenerate
                        anchors.verticalCenter: parent.verticalCenter
                        onClicked: page.generate()
                    }
                }
            }
        }
    }

    function labelIn(list, name) {
        for (var i = 0; i < list.length; ++i) if (list[i].name === name) return list[i].label
        return ""
    }

    // A label above a borderless multi-line field, kept in step with the
    // selected form's main or second input.
    component FormInput: Column {
        id: input
        property bool isMain: true
        property string label
        property string hint
        property bool tall: false
        readonly property string formValue: (isMain ? page.form.text : page.form.about) || ""
        spacing: 6
        Text {
            objectName: input.isMain ? "mainLabel" : "aboutLabel"
            text: input.label
            font: AppTheme.labelLarge
            color: AppTheme.colors.onSurface
        }
        ScrollView {
            width: parent.width
            height: Math.min(Math.max(input.tall ? 140 : 64, field.implicitHeight), 300)
            clip: true
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            PlainInput {
                id: field
                objectName: input.isMain ? "mainInput" : "aboutInput"
                hint: input.hint
                Component.onCompleted: text = input.formValue
                readOnly: page.running
                selectByMouse: true
                Accessible.name: input.label
                onTextChanged: {
                    if (text === input.formValue) return
                    if (input.isMain) page.create.setText(text)
                    else page.create.setAbout(text)
                }
                // Tab moves on rather than typing a tab character.
                Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                Keys.onPressed: function (event) {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                            && (event.modifiers & Qt.ControlModifier)) {
                        page.generate()
                        event.accepted = true
                    }
                }
            }
        }
        // Clear and restore change the form from outside.
        onFormValueChanged: if (field.text !== formValue) { field.text = formValue; field.cursorPosition = field.length }
    }

    Toast {
        id: toast
        objectName: "createToast"
        bottomOffset: page.narrow ? 64 : 0
    }
}
