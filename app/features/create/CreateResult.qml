import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// The result card of one create tool, shown while its form is not idle:
// the running request, the error, or the text with its revisions and copy
// actions. An email's subject line is shown and copied apart.
AppCard {
    id: card
    property string tool
    // The Create page: its toast, scrolling and the way to Write.
    property var createPage
    objectName: "resultCard-" + tool

    readonly property var create: AppScope.create
    readonly property var form: create.form
    readonly property string status: form.status || "idle"
    readonly property bool canRevise: !create.running && create.blockedReason === ""
    // For email: the subject line apart from the body.
    readonly property var parts: {
        var text = form.result || ""
        if (tool === "email") {
            var match = /^Subject:[ \t]*(\S.*?)[ \t]*\r?\n+/.exec(text)
            if (match) return { subject: match[1], body: text.substring(match[0].length).trim() }
        }
        return { subject: "", body: text }
    }

    // Not `visible`, which also follows the item it is in.
    readonly property bool shows: status !== "idle"
    visible: shows
    padding: createPage && createPage.narrow ? 16 : 20

    function copyText(text, what) {
        UiRuntime.copyText(text)
        create.markCopied()
        createPage.showToast(what + " copied to the clipboard.")
    }

    onStatusChanged: if (shows) scrollTimer.restart()
    Component.onCompleted: if (shows) scrollTimer.restart()
    // After the new content is laid out.
    Timer {
        id: scrollTimer
        interval: 60
        onTriggered: if (card.createPage) card.createPage.scrollIntoView(card)
    }

    Column {
        width: card.width - 2 * card.padding
        spacing: 14

        ResultLoading {
            visible: card.status === "loading"
            width: parent.width
            message: card.form.workingText || "Working…"
            onCancelRequested: card.create.cancel()
        }
        ResultError {
            visible: card.status === "error"
            width: parent.width
            message: card.form.error || ""
            kind: card.form.errorKind || ""
            retryAction: function () { card.createPage.generate() }
            onDismissRequested: card.create.dismissError()
        }

        Column {
            objectName: "createResultView"
            visible: card.status === "success"
            width: parent.width
            spacing: 12

            Item {
                objectName: "subjectRow"
                visible: card.parts.subject !== ""
                width: parent.width
                height: Math.max(36, subjectText.implicitHeight)
                TextEdit {
                    id: subjectText
                    objectName: "subjectText"
                    anchors.left: parent.left
                    anchors.right: copySubject.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.parts.subject
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font: AppTheme.titleMedium
                    color: AppTheme.colors.onSurface
                    selectionColor: AppTheme.alpha(AppTheme.colors.primary, 0.3)
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Subject"
                    Accessible.readOnly: true
                }
                IconButton {
                    id: copySubject
                    objectName: "copySubject"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "content_copy"
                    tip: "Copy subject"
                    onClicked: card.copyText(card.parts.subject, "Subject")
                }
            }

            Flickable {
                id: bodyScroll
                width: parent.width
                height: Math.min(460, bodyText.implicitHeight)
                contentWidth: width
                contentHeight: bodyText.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                TextEdit {
                    id: bodyText
                    objectName: "createResultText"
                    width: bodyScroll.width
                    text: card.parts.body
                    readOnly: true
                    selectByMouse: true
                    selectByKeyboard: true
                    wrapMode: TextEdit.Wrap
                    font: AppTheme.bodyLarge
                    color: AppTheme.colors.onSurface
                    selectionColor: AppTheme.alpha(AppTheme.colors.primary, 0.3)
                    selectedTextColor: AppTheme.colors.onSurface
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Result"
                    Accessible.readOnly: true
                }
            }

            Rectangle { width: parent.width; height: 1; color: AppTheme.colors.divider }

            Item {
                id: actionRow
                width: parent.width
                readonly property bool stacked: revisions.implicitWidth + copyButton.implicitWidth + 12 > width
                height: stacked ? revisions.height + 10 + copyButton.height : Math.max(revisions.height, copyButton.height)
                Flow {
                    id: revisions
                    objectName: "revisions"
                    width: actionRow.stacked ? parent.width : parent.width - copyButton.width - 12
                    spacing: 8
                    Repeater {
                        model: [{ name: "shorter", label: "Shorter" }, { name: "longer", label: "Longer" },
                                { name: "simpler", label: "Simpler" }]
                        QuietButton {
                            required property var modelData
                            objectName: "revise-" + modelData.name
                            label: modelData.label
                            pressAction: card.canRevise ? function () { card.create.revise(modelData.name) } : null
                        }
                    }
                    QuietMenu {
                        key: "reviseTone"
                        label: "Change tone"
                        menuEnabled: card.canRevise
                        currentValue: card.form.tone
                        items: card.create.tones.map(function (t) { return { key: t.name, label: t.label, value: t.name } })
                        selectAction: function (name) { card.create.revise("tone", name) }
                    }
                    QuietButton {
                        objectName: "editInWrite"
                        label: "Edit in Write"
                        iconName: "edit_note"
                        pressAction: function () { card.createPage.editInWrite(card.form.result) }
                    }
                }
                AppButton {
                    id: copyButton
                    objectName: "copyCreateResult"
                    anchors.right: parent.right
                    y: actionRow.stacked ? revisions.height + 10 : 0
                    kind: "filled"
                    iconName: "content_copy"
                    text: "Copy"
                    onClicked: {
                        if (card.parts.subject !== "") card.copyText(card.parts.body, "Email")
                        else card.copyText(card.form.result, "Text")
                    }
                }
            }

            Text {
                objectName: "checkFactsNote"
                width: parent.width
                text: "Check names, dates and facts before you use this text."
                font: AppTheme.bodySmall
                color: AppTheme.muted
                wrapMode: Text.Wrap
            }
        }
    }
}
