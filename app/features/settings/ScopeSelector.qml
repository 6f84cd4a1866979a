import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// Where the assistant works: everywhere with exclusions, or only in the
// chosen apps. Writes straight into the settings.
Column {
    id: selector
    objectName: "scopeSelector"
    readonly property var settings: AppScope.settings
    readonly property bool sideBySide: width >= 520
    spacing: 20

    Item {
        id: tiles
        width: parent.width
        readonly property real tileWidth: selector.sideBySide ? (width - 12) / 2 : width
        readonly property real rowHeight: Math.max(everywhereTile.implicitHeight, selectedTile.implicitHeight)
        height: selector.sideBySide ? rowHeight : everywhereTile.implicitHeight + 12 + selectedTile.implicitHeight
        ScopeTile {
            id: everywhereTile
            objectName: "scope-everywhere"
            scope: AppSettings.Everywhere
            iconName: "public"
            title: "Everywhere on Windows"
            line: "Get writing help in any app where you can type."
            width: tiles.tileWidth
            height: selector.sideBySide ? tiles.rowHeight : implicitHeight
        }
        ScopeTile {
            id: selectedTile
            objectName: "scope-selectedApps"
            scope: AppSettings.SelectedApps
            iconName: "apps"
            title: "Only in apps I choose"
            line: "Sorvane stays out of the way everywhere else."
            x: selector.sideBySide ? tiles.tileWidth + 12 : 0
            y: selector.sideBySide ? 0 : everywhereTile.height + 12
            width: tiles.tileWidth
            height: selector.sideBySide ? tiles.rowHeight : implicitHeight
        }
    }

    Item {
        id: lists
        width: parent.width
        height: selector.settings.scope === AppSettings.SelectedApps ? picker.implicitHeight : excluded.implicitHeight
        clip: true
        Behavior on height {
            enabled: !UiRuntime.reducedMotion
            NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
        }
        AppPicker {
            id: picker
            width: parent.width
            visible: selector.settings.scope === AppSettings.SelectedApps
        }
        ExcludedApps {
            id: excluded
            width: parent.width
            visible: selector.settings.scope !== AppSettings.SelectedApps
        }
    }

    component ScopeTile: AbstractButton {
        id: tile
        property int scope
        property string iconName
        property string title
        property string line
        readonly property bool current: selector.settings.scope === scope
        checkable: false
        hoverEnabled: true
        padding: 16
        implicitHeight: Math.max(40, tileTexts.implicitHeight, 20) + 2 * padding
        Accessible.role: Accessible.RadioButton
        Accessible.name: title
        Accessible.checkable: true
        Accessible.checked: current
        onClicked: selector.settings.setScope(scope)

        background: Rectangle {
            radius: 14
            color: tile.current ? AppTheme.alpha(AppTheme.colors.primary, AppTheme.dark ? 0.12 : 0.07)
                                : AppTheme.cardColor
            border.width: tile.current ? 1.5 : 1
            border.color: tile.current ? AppTheme.colors.primary : AppTheme.colors.divider
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: AppTheme.colors.onSurface
                opacity: tile.pressed ? 0.08 : tile.hovered ? 0.04 : 0
            }
        }
        contentItem: Item {
            Rectangle {
                id: tileIcon
                width: 40
                height: 40
                radius: 12
                color: tile.current ? AppTheme.colors.primary : AppTheme.colors.surfaceContainerHigh
                Icon {
                    anchors.centerIn: parent
                    name: tile.iconName
                    size: 22
                    color: tile.current ? AppTheme.colors.onPrimary : AppTheme.muted
                }
            }
            Column {
                id: tileTexts
                anchors.left: tileIcon.right
                anchors.leftMargin: 14
                anchors.right: radio.left
                anchors.rightMargin: 12
                spacing: 2
                Text {
                    width: parent.width
                    text: tile.title
                    font: AppTheme.titleMedium
                    color: AppTheme.colors.onSurface
                    wrapMode: Text.Wrap
                }
                Text {
                    width: parent.width
                    text: tile.line
                    font: AppTheme.bodyMedium
                    color: AppTheme.muted
                    wrapMode: Text.Wrap
                }
            }
            Rectangle {
                id: radio
                width: 20
                height: 20
                radius: 10
                anchors.right: parent.right
                color: "transparent"
                border.width: 2
                border.color: tile.current ? AppTheme.colors.primary : AppTheme.colors.outline
                Rectangle {
                    visible: tile.current
                    anchors.centerIn: parent
                    width: 10
                    height: 10
                    radius: 5
                    color: AppTheme.colors.primary
                }
            }
        }
    }
}
