import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// A quiet drop-down: `items` are {key, label, value}; choosing one calls
// `selectAction(value)` and closes the menu. Each item's objectName is
// key + "-" + the item's key.
QuietButton {
    id: menuButton
    property string key
    property var items: []
    property var currentValue
    property bool menuEnabled: true
    property var selectAction: null

    objectName: key
    dropDown: true
    selected: false
    pressAction: menuEnabled ? function () { if (popup.opened) popup.close(); else popup.open() } : null

    Popup {
        id: popup
        y: menuButton.height + 4
        // Kept inside the window: moved up when it would reach past the bottom.
        margins: 8
        padding: 4
        // The keyboard goes into the menu: arrows move, Enter or Space
        // chooses, Escape closes; it opens at the chosen item.
        focus: true
        onOpened: {
            var index = 0
            for (var i = 0; i < menuButton.items.length; ++i)
                if (menuButton.items[i].value === menuButton.currentValue) index = i
            list.currentIndex = index
            list.positionViewAtIndex(index, ListView.Contain)
            list.forceActiveFocus()
        }
        width: Math.min(280, Math.max(150 + 2 * padding, list.contentWidth + 2 * padding))
        height: Math.min(320, list.contentHeight + 2 * padding)
        background: Rectangle {
            radius: 12
            color: AppTheme.colors.surfaceContainer
            border.width: 1
            border.color: AppTheme.colors.divider
        }
        contentItem: ListView {
            id: list
            clip: true
            model: menuButton.items
            contentWidth: 150
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: true
            function choose(index) {
                if (index < 0 || index >= menuButton.items.length) return
                popup.close()
                if (menuButton.selectAction) menuButton.selectAction(menuButton.items[index].value)
            }
            Keys.onReturnPressed: choose(currentIndex)
            Keys.onEnterPressed: choose(currentIndex)
            Keys.onSpacePressed: choose(currentIndex)
            delegate: AbstractButton {
                id: entry
                required property var modelData
                objectName: menuButton.key + "-" + modelData.key
                readonly property bool current: modelData.value === menuButton.currentValue
                width: Math.max(150, ListView.view.width)
                implicitHeight: 38
                hoverEnabled: true
                Accessible.role: Accessible.MenuItem
                Accessible.name: modelData.label
                Accessible.checked: current
                onClicked: {
                    popup.close()
                    if (menuButton.selectAction) menuButton.selectAction(modelData.value)
                }
                contentItem: Row {
                    leftPadding: 10
                    spacing: 8
                    Item {
                        width: 16
                        height: 16
                        anchors.verticalCenter: parent.verticalCenter
                        Icon { visible: entry.current; name: "check"; size: 16; color: AppTheme.colors.primary }
                    }
                    Text {
                        text: entry.modelData.label
                        font: AppTheme.bodyMedium
                        color: AppTheme.colors.onSurface
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                focusPolicy: Qt.NoFocus
                background: Rectangle {
                    radius: 8
                    color: AppTheme.colors.onSurface
                    opacity: entry.pressed ? 0.1 : entry.hovered || (entry.ListView.isCurrentItem && list.activeFocus) ? 0.06 : 0
                }
            }
        }
    }
    readonly property alias menuOpen: popup.opened
}
