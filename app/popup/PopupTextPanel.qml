import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// A text the user can select, in a panel at most `maxTextHeight` high that
// scrolls inside; highlighted for suggestions, faint for the user's own
// text. A trailing button can be put in as a child.
Rectangle {
    id: panel
    property string text
    property real maxTextHeight: 150
    property bool highlighted: true
    default property alias trailing: trailingSlot.data
    readonly property real inset: 12
    readonly property bool scrolls: edit.implicitHeight > maxTextHeight

    implicitHeight: Math.min(maxTextHeight, edit.implicitHeight) + 2 * (highlighted ? inset : 8)
    radius: 10
    color: highlighted ? AppTheme.alpha(AppTheme.colors.primaryContainer, AppTheme.dark ? 0.45 : 0.6)
                       : AppTheme.alpha(AppTheme.colors.surfaceContainerHighest, 0.6)
    border.width: highlighted ? 1 : 0
    border.color: AppTheme.alpha(AppTheme.colors.primary, 0.25)

    Flickable {
        id: flick
        x: panel.highlighted ? panel.inset : 10
        y: panel.highlighted ? panel.inset : 8
        width: trailingSlot.x - x - (trailingSlot.width > 0 ? 6 : 0) - (panel.highlighted ? 0 : 2)
        height: Math.min(panel.maxTextHeight, edit.implicitHeight)
        contentWidth: width
        contentHeight: edit.implicitHeight
        clip: panel.scrolls
        interactive: panel.scrolls
        boundsBehavior: Flickable.StopAtBounds
        // Always shown while the text scrolls, so a cut line reads as more to come.
        ScrollBar.vertical: ScrollBar { policy: panel.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        TextEdit {
            id: edit
            objectName: "panelText"
            // Room for the scroll bar either way: a width that followed
            // `scrolls` would change the height that decides it.
            width: flick.width - 8
            text: panel.text
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font: panel.highlighted ? AppTheme.bodyLarge : AppTheme.bodyMedium
            color: panel.highlighted ? AppTheme.colors.onSurface : AppTheme.muted
            selectionColor: AppTheme.alpha(AppTheme.colors.primary, 0.3)
            selectedTextColor: AppTheme.colors.onSurface
        }
    }
    Item {
        id: trailingSlot
        anchors.right: parent.right
        anchors.rightMargin: children.length > 0 ? 4 : (panel.highlighted ? panel.inset : 10)
        anchors.top: parent.top
        anchors.topMargin: 4
        width: childrenRect.width
        height: childrenRect.height
    }
}
