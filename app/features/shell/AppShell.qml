import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// The window after setup: six destinations, a side bar on wide windows and
// top and bottom bars on narrow ones, moved by the desktop controller's
// events, with the back rule and the "updated" toast.
Item {
    id: shell
    objectName: "appShell"

    readonly property var account: AppScope.account
    readonly property var update: AppScope.update
    readonly property var create: AppScope.create
    readonly property var desktop: AppScope.desktop
    readonly property var services: AppScope.services

    property string current: "home"
    readonly property bool narrow: AppTheme.isNarrow(width)
    readonly property bool sidebarExpanded: !narrow && width >= 1000

    // Every screen the shell shows, by path under the module. A missing
    // file shows a placeholder, so screens can be added one at a time.
    // What a screen may declare to be given by the shell when it loads:
    //   property var goToDestination   (Home)   function (name)
    //   property var goToWrite, goToCreate      (Create, History)  function ()
    //   property bool showsToolPicker           (Create) false while the side bar is expanded
    //   the update notice and account entry: property bool expanded,
    //   and the entry also property bool selected, property var openAccount
    //   the update dialog: a function open(), called once it is loaded.
    readonly property string moduleBase: "qrc:/qt/qml/Sorvane/"
    readonly property var destinations: [
        { name: "home", label: "Home", icon: "home", page: "features/home/HomeScreen.qml" },
        { name: "write", label: "Write", icon: "edit_note", page: "features/write/WriteScreen.qml" },
        { name: "create", label: "Create", icon: "auto_awesome", page: "features/create/CreateScreen.qml" },
        { name: "history", label: "History", icon: "history", page: "features/history/HistoryScreen.qml" },
        { name: "settings", label: "Settings", icon: "settings", page: "features/settings/SettingsScreen.qml" },
        { name: "account", label: "Account", icon: "account_circle", page: "features/account/AccountScreen.qml" }
    ]
    readonly property string updateDialogPath: "features/update/UpdateDialog.qml"
    readonly property string updateNoticePath: "features/update/UpdateNotice.qml"
    readonly property string accountEntryPath: "controls/AccountEntry.qml"

    function destination(name) {
        for (var i = 0; i < destinations.length; ++i) {
            if (destinations[i].name === name) return destinations[i]
        }
        return null
    }
    function screenUrl(path) {
        var url = moduleBase + path
        return UiRuntime.hasFile(url) ? url : ""
    }

    // Navigation.
    function goTo(name) {
        if (name === current || destination(name) === null) return
        current = name
    }
    // True when the request was absorbed; only Home lets the window's own
    // back action go ahead.
    function back() {
        if (current === "home") return false
        goTo("home")
        return true
    }
    function selectCreateTool(tool) {
        create.select(tool)
        goTo("create")
    }
    function openUpdateDialog() {
        var url = screenUrl(updateDialogPath)
        if (url === "") return
        // Loaded once; later requests open the same dialog again.
        if (updateDialog.item) updateDialog.item.open()
        else updateDialog.setSource(url)
    }

    // Events from before the shell existed do not move it.
    property real seenSettingsRequest: 0
    property real seenNotice: 0
    Component.onCompleted: {
        seenSettingsRequest = desktop.settingsRequestSerial
        seenNotice = desktop.noticeSerial
        pages.show(current, false)
        toastCheck.start()
    }
    Connections {
        target: shell.desktop
        function onChanged() {
            if (shell.desktop.settingsRequestSerial !== shell.seenSettingsRequest) {
                shell.seenSettingsRequest = shell.desktop.settingsRequestSerial
                shell.goTo(shell.account.signedIn ? "settings" : "account")
            }
            if (shell.desktop.noticeSerial !== shell.seenNotice) {
                shell.seenNotice = shell.desktop.noticeSerial
                shell.goTo("write")
            }
        }
    }
    onCurrentChanged: pages.show(current, !narrow)

    Shortcut {
        sequences: [StandardKey.Back, "Back"]
        onActivated: shell.back()
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.colors.frame
    }

    // ---- wide: side bar and page panel
    Item {
        id: sidebar
        objectName: "sidebar"
        visible: !shell.narrow
        width: shell.narrow ? 0 : (shell.sidebarExpanded ? 248 : 76)
        height: parent.height
        clip: true
        // Only between expanded and collapsed: coming from the narrow
        // layout (or the first layout) the bar takes its width at once.
        Behavior on width {
            enabled: !UiRuntime.reducedMotion && sidebar.width > 0
            NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
        }

        Item {
            id: head
            x: 12
            y: 16
            width: sidebar.width - 24
            height: shell.sidebarExpanded ? 42 : 36 + 8 + 36
            Row {
                visible: shell.sidebarExpanded
                anchors.fill: parent
                BrandMark { size: 42; wordmark: true; anchors.verticalCenter: parent.verticalCenter }
                Item { width: head.width - parent.children[0].width - expandedToggle.width; height: 1 }
                ThemeToggle { id: expandedToggle; anchors.verticalCenter: parent.verticalCenter }
            }
            Column {
                visible: !shell.sidebarExpanded
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                BrandMark { size: 36; wordmark: false; anchors.horizontalCenter: parent.horizontalCenter }
                ThemeToggle { anchors.horizontalCenter: parent.horizontalCenter }
            }
        }

        Flickable {
            id: navList
            anchors.top: head.bottom
            anchors.topMargin: shell.sidebarExpanded ? 32 : 16
            anchors.bottom: sidebarFoot.top
            x: 12
            width: sidebar.width - 24
            contentHeight: navColumn.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: navColumn
                width: parent.width
                spacing: 4
                Repeater {
                    model: shell.sidebarExpanded ? ["home", "write", "history", "settings"]
                                                 : ["home", "write", "create", "history", "settings"]
                    SidebarItem {
                        required property string modelData
                        readonly property var entry: shell.destination(modelData)
                        objectName: "nav-" + modelData
                        width: navColumn.width
                        label: entry.label
                        iconName: entry.icon
                        expanded: shell.sidebarExpanded
                        selected: shell.current === modelData
                        onClicked: shell.goTo(modelData)
                    }
                }
                Column {
                    visible: shell.sidebarExpanded
                    width: parent.width
                    spacing: 2
                    topPadding: 8
                    Rectangle { width: parent.width; height: 1; color: AppTheme.colors.divider }
                    Text {
                        leftPadding: 14
                        topPadding: 14
                        bottomPadding: 8
                        text: "Create with AI"
                        font: AppTheme.labelMedium
                        color: AppTheme.muted
                    }
                    Repeater {
                        model: shell.sidebarExpanded ? shell.create.tools : []
                        SidebarItem {
                            required property var modelData
                            objectName: "nav-tool-" + modelData.name
                            width: navColumn.width
                            compact: true
                            expanded: true
                            label: modelData.shortLabel
                            iconName: modelData.icon.replace(/_rounded$/, "")
                            tip: modelData.description
                            selected: shell.current === "create" && shell.create.selected === modelData.name
                            onClicked: shell.selectCreateTool(modelData.name)
                        }
                    }
                }
            }
        }

        Column {
            id: sidebarFoot
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            x: 12
            width: sidebar.width - 24
            spacing: 8
            topPadding: 12
            Loader {
                id: updateNotice
                width: parent.width
                source: shell.screenUrl(shell.updateNoticePath)
                onLoaded: if (item.hasOwnProperty("expanded")) item.expanded = Qt.binding(function () { return shell.sidebarExpanded })
            }
            Loader {
                id: accountEntry
                width: parent.width
                readonly property string url: shell.screenUrl(shell.accountEntryPath)
                source: url
                active: url !== ""
                onLoaded: {
                    if (item.hasOwnProperty("expanded")) item.expanded = Qt.binding(function () { return shell.sidebarExpanded })
                    if (item.hasOwnProperty("selected")) item.selected = Qt.binding(function () { return shell.current === "account" })
                    if (item.hasOwnProperty("openAccount")) item.openAccount = function () { shell.goTo("account") }
                }
            }
            Loader {
                width: parent.width
                active: !accountEntry.active
                sourceComponent: accountEntryStandIn
            }
        }
        Component {
            id: accountEntryStandIn
            SidebarItem {
                objectName: "nav-account"
                label: "Account"
                iconName: "account_circle"
                expanded: shell.sidebarExpanded
                selected: shell.current === "account"
                onClicked: shell.goTo("account")
            }
        }
    }

    // ---- narrow: top bar
    Item {
        id: topBar
        objectName: "topBar"
        visible: shell.narrow
        width: parent.width
        height: shell.narrow ? 56 : 0
        Row {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            spacing: 4
            BrandMark { id: topMark; size: 32; wordmark: true; anchors.verticalCenter: parent.verticalCenter }
            Item {
                width: topBar.width - 24 - topMark.width - updateButton.width * updateButton.visible - topToggle.width
                       - settingsButton.width - 12
                height: 1
            }
            IconButton {
                id: updateButton
                objectName: "updateButton"
                visible: shell.update.hasRelease && !shell.update.postponed
                iconName: "system_update"
                iconColor: AppTheme.colors.primary
                tip: "Update to Sorvane " + shell.update.releaseVersion
                anchors.verticalCenter: parent.verticalCenter
                onClicked: shell.openUpdateDialog()
            }
            ThemeToggle { id: topToggle; anchors.verticalCenter: parent.verticalCenter }
            IconButton {
                id: settingsButton
                objectName: "topSettings"
                iconName: "settings"
                iconColor: shell.current === "settings" ? AppTheme.colors.primary : AppTheme.colors.onSurfaceVariant
                tip: "Settings"
                anchors.verticalCenter: parent.verticalCenter
                onClicked: shell.goTo("settings")
            }
        }
    }

    // ---- the page
    Item {
        id: panel
        objectName: "pagePanel"
        anchors.left: sidebar.right
        anchors.right: parent.right
        anchors.top: topBar.bottom
        anchors.bottom: bottomBar.top

        // The panel's top left corner is rounded on wide windows only.
        Rectangle {
            anchors.fill: parent
            color: AppTheme.colors.surface
            radius: shell.narrow ? 0 : 16
        }
        Rectangle { x: 16; width: parent.width - 16; height: parent.height; color: AppTheme.colors.surface }
        Rectangle { y: 16; width: parent.width; height: parent.height - 16; color: AppTheme.colors.surface }

        StackView {
            id: pages
            objectName: "pages"
            anchors.fill: parent
            clip: true

            function show(name, fade) {
                var properties = { destination: name }
                if (depth === 0) push(pageHost, properties, StackView.Immediate)
                else replace(null, pageHost, properties, fade ? StackView.ReplaceTransition : StackView.Immediate)
            }

            replaceEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 180 } }
            replaceExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 180 } }
        }
        Component {
            id: pageHost
            Loader {
                id: host
                property string destination
                objectName: "page-" + destination
                readonly property var entry: shell.destination(destination)
                readonly property string url: shell.screenUrl(entry.page)
                readonly property bool isPlaceholder: url === ""
                source: isPlaceholder ? shell.moduleBase + "features/shell/ScreenPlaceholder.qml" : url
                onLoaded: {
                    if (isPlaceholder) item.screenName = entry.label
                    if (item.hasOwnProperty("goToDestination")) item.goToDestination = shell.goTo
                    if (item.hasOwnProperty("goToWrite")) item.goToWrite = function () { shell.goTo("write") }
                    if (item.hasOwnProperty("goToCreate")) item.goToCreate = function () { shell.goTo("create") }
                    if (item.hasOwnProperty("showsToolPicker"))
                        item.showsToolPicker = Qt.binding(function () { return !shell.sidebarExpanded })
                }
            }
        }
    }

    // ---- narrow: bottom bar
    Rectangle {
        id: bottomBar
        objectName: "bottomBar"
        visible: shell.narrow
        anchors.bottom: parent.bottom
        width: parent.width
        height: shell.narrow ? 64 : 0
        color: AppTheme.colors.frame
        Row {
            anchors.fill: parent
            Repeater {
                model: ["home", "write", "create", "history", "account"]
                AbstractButton {
                    id: tab
                    required property string modelData
                    readonly property var entry: shell.destination(modelData)
                    readonly property bool selected: shell.current === modelData
                    objectName: "tab-" + modelData
                    width: bottomBar.width / 5
                    height: bottomBar.height
                    Accessible.role: Accessible.PageTab
                    Accessible.name: entry.label
                    Accessible.checked: selected
                    onClicked: shell.goTo(modelData)
                    contentItem: Column {
                        spacing: 4
                        topPadding: 8
                        Rectangle {
                            objectName: "indicator"
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 56
                            height: 28
                            radius: 14
                            color: tab.selected ? AppTheme.colors.primaryContainer : "transparent"
                            Icon {
                                anchors.centerIn: parent
                                name: tab.entry.icon
                                size: 22
                                color: tab.selected ? AppTheme.colors.primary : AppTheme.muted
                            }
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tab.entry.label
                            font: AppTheme.labelMedium
                            color: tab.selected ? AppTheme.colors.onSurface : AppTheme.muted
                        }
                    }
                }
            }
        }
    }

    // ---- the update dialog, when that screen exists
    Loader {
        id: updateDialog
        anchors.fill: parent
        onLoaded: if (item.open) item.open()
    }

    // ---- the "updated" toast, once after an update
    Timer {
        id: toastCheck
        interval: 0
        onTriggered: if (shell.update.takeJustUpdated()) toast.show()
    }
    Rectangle {
        id: toast
        objectName: "updatedToast"
        property string message: "Sorvane was updated to " + shell.services.appVersion + "."
        function show() { visible = true; toastTimer.restart() }
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: (shell.narrow ? 64 : 0) + 16
        width: toastText.implicitWidth + 32
        height: 44
        radius: 8
        color: AppTheme.colors.inverseSurface
        Accessible.role: Accessible.AlertMessage
        Accessible.name: message
        Text {
            id: toastText
            anchors.centerIn: parent
            text: toast.message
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
