import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// The card's tool chips and the options of the tool in use: the first row
// with "More", the second row, the tones, the smart-reply input and the
// languages. The card makes a fresh one for every opening, so the second
// row's unfolding and the smart-reply text start over.
Column {
    id: chips
    required property var popup
    readonly property string action: popup.action
    readonly property bool loading: popup.writingStatus === "loading"
    readonly property var secondRowNames: popup.secondRowTools.map(function (tool) { return tool.name })
    readonly property bool actionInSecondRow: secondRowNames.indexOf(action) >= 0
    // One text that changes only when the list does, so the chips are not
    // made again at every change of the controller.
    readonly property string languagesKey: popup.languages.join("\n")
    property bool more: actionInSecondRow
    // The smart-reply input's text.
    property string say: ""

    spacing: 8

    // Every rebuild with a second-row tool in use unfolds the row again.
    Connections {
        target: chips.popup
        function onChanged() { if (chips.actionInSecondRow) chips.more = true }
    }

    function sendSmartReply() {
        if (loading) return
        popup.run("smartReply", say.trim())
    }

    // A tool's chip: its short label, its description as the tooltip.
    component ToolChip: QuietButton {
        id: toolChip
        required property var modelData
        property var popup
        objectName: "tool-" + modelData.name
        label: modelData.shortLabel
        selected: popup.action === modelData.name
        pressAction: function () { toolChip.popup.run(toolChip.modelData.name) }
        // Made on the first hover: a card opens far more often than a
        // tooltip is read.
        property AppToolTip tip: null
        onHoveredChanged: {
            if (hovered && !tip) tip = tipComponent.createObject(toolChip, { text: modelData.description })
            if (tip) tip.visible = hovered
        }
        Component {
            id: tipComponent
            AppToolTip {}
        }
    }

    // Sideways scrolling for option rows wider than the card; the selected
    // chip is scrolled into view when the row appears.
    component OptionRow: Flickable {
        id: optionRow
        default property alias chipsData: optionChips.data
        function revealSelected() {
            optionChips.ensurePolished()
            var chips = optionChips.children
            for (var i = 0; i < chips.length; ++i) {
                if (chips[i].selected !== true) continue
                var wanted = chips[i].x + chips[i].width / 2 - width / 2
                contentX = Math.max(0, Math.min(wanted, optionChips.implicitWidth - width))
                return
            }
        }
        onVisibleChanged: if (visible) Qt.callLater(revealSelected)
        Component.onCompleted: Qt.callLater(revealSelected)
        // The chips' widths settle after the first layout.
        onContentWidthChanged: Qt.callLater(revealSelected)
        height: optionChips.implicitHeight
        contentWidth: optionChips.implicitWidth
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: contentWidth > width
        interactive: contentWidth > width
        Row {
            id: optionChips
            spacing: 6
        }
    }

    Flow {
        width: chips.width
        spacing: 6
        Repeater {
            model: chips.popup.firstRowTools
            ToolChip { popup: chips.popup }
        }
        QuietButton {
            id: moreChip
            objectName: "moreTools"
            label: "More"
            iconName: chips.more ? "expand_less" : "expand_more"
            selected: false
            pressAction: function () { chips.more = !chips.more }
        }
    }

    Flow {
        objectName: "secondRow"
        visible: chips.more
        width: chips.width
        spacing: 6
        Repeater {
            model: chips.more ? chips.popup.secondRowTools : []
            ToolChip { popup: chips.popup }
        }
    }

    OptionRow {
        objectName: "toneRow"
        width: chips.width
        visible: chips.action === "adjustTone"
        Repeater {
            model: chips.action === "adjustTone" ? chips.popup.tones : []
            QuietButton {
                required property var modelData
                objectName: "tone-" + modelData.name
                label: modelData.label
                selected: chips.popup.tone === modelData.name
                pressAction: function () { chips.popup.run("adjustTone", "", "", modelData.name) }
            }
        }
    }

    // Made only while smart reply is in use; what was typed is kept in
    // `say` for the opening.
    Loader {
        objectName: "smartReplyRow"
        active: chips.action === "smartReply"
        visible: active
        width: chips.width
        sourceComponent: Item {
            width: chips.width
            height: Math.max(sayInput.implicitHeight, sendButton.height)
            AppTextField {
                id: sayInput
                objectName: "smartReplyInput"
                anchors.left: parent.left
                anchors.right: sendButton.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                font: AppTheme.bodyMedium
                topPadding: 7
                bottomPadding: 7
                leftPadding: 12
                rightPadding: 12
                placeholderText: "What do you want to say? Press Enter to rewrite"
                text: chips.say
                onTextChanged: chips.say = text
                readOnly: chips.loading
                Keys.onReturnPressed: function (event) { chips.enterPressed(event) }
                Keys.onEnterPressed: function (event) { chips.enterPressed(event) }
            }
            IconButton {
                id: sendButton
                objectName: "smartReplySend"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 34
                height: 34
                iconName: "send"
                iconSize: 18
                iconColor: enabled ? AppTheme.colors.primary : AppTheme.alpha(AppTheme.colors.onSurface, 0.38)
                tip: "Write the reply again"
                enabled: !chips.loading
                onClicked: chips.sendSmartReply()
            }
        }
    }

    // Ctrl+Enter is the card's Accept, wherever the focus is.
    function enterPressed(event) {
        if (event.modifiers & Qt.ControlModifier) {
            event.accepted = false
            return
        }
        event.accepted = true
        sendSmartReply()
    }

    OptionRow {
        objectName: "languageRow"
        width: chips.width
        visible: chips.action === "translate"
        Repeater {
            model: chips.action === "translate" ? chips.languagesKey.split("\n") : []
            QuietButton {
                required property string modelData
                objectName: "language-" + modelData
                label: modelData
                selected: chips.popup.translateLanguage === modelData
                pressAction: function () { chips.popup.run("translate", "", modelData) }
            }
        }
    }
}
