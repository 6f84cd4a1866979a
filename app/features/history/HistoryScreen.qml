import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Sorvane

// The saved suggestions: the history switch and how long entries stay, a
// search, the matching entries by day in pages of ten, and the ways back
// into Write and Create.
Item {
    id: screen
    objectName: "historyScreen"
    // Given by the shell.
    property var goToWrite: null
    property var goToCreate: null

    readonly property var history: AppScope.history
    readonly property var settings: AppScope.settings
    readonly property var writing: AppScope.writing
    readonly property var create: AppScope.create
    readonly property bool historyOn: settings.historyEnabled

    Component.onCompleted: history.load()

    HistoryList {
        id: list
        objectName: "historyList"
        history: screen.history
    }

    // The switch moved: on at once; off asks first when entries are saved.
    function switchHistory(on) {
        if (on) settings.setHistoryEnabled(true)
        else if (list.total === 0) settings.setHistoryEnabled(false)
        else turnOffDialog.open()
    }
    function keepAndTurnOff() {
        turnOffDialog.close()
        settings.setHistoryEnabled(false)
    }
    function deleteAndTurnOff() {
        turnOffDialog.close()
        settings.setHistoryEnabled(false)
        history.clear()
    }
    function confirmClearAll() {
        clearDialog.close()
        history.clear()
    }
    function openEntry(entryId, isCreate) {
        var entry = history.entry(entryId)
        if (isCreate) {
            create.restore(entry)
            if (goToCreate) goToCreate()
        } else {
            writing.restore(entry)
            if (goToWrite) goToWrite()
        }
    }
    function copyEntry(entryId) {
        if (list.copyResult(entryId)) toast.show()
    }
    function setSearch(text) { searchField.text = text }

    PageFrame {
        id: frame
        objectName: "historyFrame"
        anchors.fill: parent
        title: "History"
        subtitle: "Your earlier suggestions, saved only on this PC."
        maxContentWidth: 880

        SectionCard {
            objectName: "historySwitchCard"
            iconName: "history"
            title: "Save history"
            subtitle: "Keep the suggestions Sorvane makes, from the Write page and from the popup in other apps."
            switchComponent: Component {
                AppSwitch {
                    objectName: "historySwitch"
                    value: screen.historyOn
                    Accessible.name: "Save history"
                    onSwitched: function (on) { screen.switchHistory(on) }
                }
            }
            Column {
                width: parent.width
                spacing: 14
                Column {
                    visible: screen.historyOn
                    spacing: 8
                    Text {
                        text: "Keep for"
                        font: AppTheme.titleSmall
                        color: AppTheme.colors.onSurface
                    }
                    SegmentedControl {
                        objectName: "retentionControl"
                        segments: screen.settings.historyRetentions
                        currentValue: screen.settings.historyRetention
                        onChosen: function (value) { screen.settings.setHistoryRetention(value) }
                    }
                }
                PrivacyNote {
                    objectName: "historyPrivacy"
                    width: parent.width
                    text: screen.historyOn
                          ? "Saved only on this PC, encrypted for your Windows account, and never sent anywhere. Older entries are deleted automatically, and at most 500 are kept."
                          : "History is off, so nothing is saved. When it's on, entries are saved only on this PC, encrypted for your Windows account, and never sent anywhere."
                }
            }
        }

        StatusMessage {
            objectName: "historyError"
            visible: screen.history.error !== ""
            kind: "error"
            text: screen.history.error
        }

        Skeleton {
            objectName: "historyLoading"
            visible: !screen.history.loaded
            label: "Loading your history"
            height: 24 + 3 * (96 + 12)
            Column {
                width: frame.contentColumnWidth
                spacing: 12
                SkeletonBox { width: 140; height: 16 }
                Repeater {
                    model: 3
                    Rectangle {
                        width: parent.width
                        height: 96
                        radius: AppTheme.cardRadius
                        color: "transparent"
                        border.width: 1
                        border.color: AppTheme.colors.divider
                    }
                }
            }
        }

        Column {
            objectName: "historyContent"
            visible: screen.history.loaded && list.total > 0
            spacing: 14

            Item {
                width: parent.width
                height: searchField.implicitHeight
                AppTextField {
                    id: searchField
                    objectName: "historySearch"
                    anchors.left: parent.left
                    anchors.right: clearAll.left
                    anchors.rightMargin: 12
                    placeholderText: "Search your history"
                    leftPadding: 40
                    rightPadding: text !== "" ? 44 : 14
                    onTextChanged: list.query = text
                    Icon {
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        name: "search"
                        size: 20
                        color: AppTheme.muted
                    }
                    IconButton {
                        objectName: "clearSearch"
                        visible: searchField.text !== ""
                        anchors.right: parent.right
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "close"
                        tip: "Clear search"
                        onClicked: searchField.text = ""
                    }
                }
                AppButton {
                    id: clearAll
                    objectName: "clearAll"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    kind: "text"
                    iconName: "cleaning_services"
                    text: "Clear all"
                    onClicked: clearDialog.open()
                }
            }

            StatusMessage {
                objectName: "historyOffNote"
                visible: !screen.historyOn
                width: parent.width
                kind: "info"
                text: "History is off. These are entries saved earlier."
            }

            Column {
                id: entries
                objectName: "historyEntries"
                width: parent.width
                spacing: 10
                Repeater {
                    model: list
                    delegate: Loader {
                        id: row
                        required property string kind
                        required property string key
                        required property string dayLabel
                        required property string entryId
                        required property bool isCreate
                        required property string toolTag
                        required property string appTag
                        required property string timeLabel
                        required property string outcomeLabel
                        required property string original
                        required property string result
                        objectName: "row-" + key
                        width: entries.width
                        sourceComponent: kind === "day" ? dayHeading : entryCard
                        Component {
                            id: dayHeading
                            Text {
                                objectName: "dayHeading"
                                topPadding: 8
                                text: row.dayLabel
                                font: AppTheme.titleSmall
                                color: AppTheme.muted
                                Accessible.role: Accessible.Heading
                                Accessible.name: text
                            }
                        }
                        Component {
                            id: entryCard
                            HistoryCard {
                                objectName: "card-" + row.entryId
                                entryId: row.entryId
                                toolTag: row.toolTag
                                appTag: row.appTag
                                timeLabel: row.timeLabel
                                outcomeLabel: row.outcomeLabel
                                original: row.original
                                result: row.result
                                isCreate: row.isCreate
                                onCopyRequested: screen.copyEntry(row.entryId)
                                onOpenRequested: screen.openEntry(row.entryId, row.isCreate)
                                onDeleteRequested: screen.history.deleteEntry(row.entryId)
                            }
                        }
                    }
                }
            }

            StatusMessage {
                objectName: "nothingMatches"
                visible: list.matching === 0
                width: parent.width
                kind: "info"
                text: "Nothing matches " + "\"" + list.query.trim() + "\"" + "."
            }

            AppButton {
                objectName: "loadMore"
                visible: list.matching > list.showing
                kind: "outlined"
                text: "Load more (" + (list.matching - list.showing) + " more)"
                onClicked: list.showMore()
            }

            Text {
                objectName: "showingCount"
                visible: list.showing > 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Showing " + list.showing + " of " + list.matching
                font: AppTheme.bodySmall
                color: AppTheme.muted
            }
        }

        Column {
            objectName: "historyEmpty"
            visible: screen.history.loaded && list.total === 0
            spacing: 10
            topPadding: 32
            bottomPadding: 32
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "history"
                size: 48
                color: AppTheme.alpha(AppTheme.muted, 0.7)
            }
            Text {
                objectName: "emptyTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: screen.historyOn ? "No history yet" : "History is off"
                font: AppTheme.titleLarge
                color: AppTheme.colors.onSurface
            }
            Text {
                objectName: "emptyText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: screen.historyOn ? "Suggestions you get in Write or in other apps will appear here."
                                       : "Turn it on to find your earlier suggestions here."
                font: AppTheme.bodyMedium
                color: AppTheme.muted
                wrapMode: Text.Wrap
            }
            AppButton {
                objectName: "turnOnHistory"
                visible: !screen.historyOn
                anchors.horizontalCenter: parent.horizontalCenter
                kind: "filled"
                text: "Turn on history"
                onClicked: screen.settings.setHistoryEnabled(true)
            }
        }
    }

    HistoryDialog {
        id: turnOffDialog
        objectName: "turnOffDialog"
        title: "Turn off history?"
        message: "Sorvane will stop saving new suggestions. Do you also want to delete the " + list.total + " saved ones?"
        AppButton {
            objectName: "turnOffCancel"
            kind: "text"
            text: "Cancel"
            onClicked: turnOffDialog.close()
        }
        AppButton {
            objectName: "turnOffKeep"
            kind: "text"
            text: "Keep them"
            onClicked: screen.keepAndTurnOff()
        }
        AppButton {
            objectName: "turnOffDelete"
            kind: "filled"
            text: "Delete them"
            onClicked: screen.deleteAndTurnOff()
        }
    }

    HistoryDialog {
        id: clearDialog
        objectName: "clearDialog"
        title: "Delete all history?"
        message: "This permanently deletes all " + list.total + " saved suggestions from this " + "PC" + "."
        AppButton {
            objectName: "clearCancel"
            kind: "text"
            text: "Cancel"
            onClicked: clearDialog.close()
        }
        AppButton {
            objectName: "clearConfirm"
            kind: "filled"
            danger: true
            text: "Delete all"
            onClicked: screen.confirmClearAll()
        }
    }

    Rectangle {
        id: toast
        objectName: "copiedToast"
        function show() { visible = true; toastTimer.restart() }
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: toastText.implicitWidth + 32
        height: 44
        radius: 8
        color: AppTheme.colors.inverseSurface
        Accessible.role: Accessible.AlertMessage
        Accessible.name: toastText.text
        Text {
            id: toastText
            anchors.centerIn: parent
            text: "Copied to the clipboard."
            font: AppTheme.bodyMedium
            color: AppTheme.colors.inverseOnSurface
        }
        Timer {
            id: toastTimer
            interval: 4000
            onTriggered: toast.visible = false
        }
    }
}
