import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// The layout every page shares: a vertically scrolling column with the
// title, the subtitle and the page's children, at most `maxContentWidth`
// wide, at the top left.
Flickable {
    id: frame
    property string title
    property string subtitle
    property real maxContentWidth: 880
    default property alias children: body.data

    readonly property bool narrow: AppTheme.isNarrow(Window.width > 0 ? Window.width : width)
    readonly property real sidePadding: narrow ? 16 : (width >= 800 ? 48 : 28)
    readonly property real topPadding: narrow ? 16 : 32
    readonly property real bottomPadding: narrow ? 24 : 40
    readonly property real contentColumnWidth: Math.max(0, Math.min(maxContentWidth, width - 2 * sidePadding))

    clip: true
    contentWidth: width
    contentHeight: column.y + column.implicitHeight + bottomPadding
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    Column {
        id: column
        x: frame.sidePadding
        y: frame.topPadding
        width: frame.contentColumnWidth
        Text {
            objectName: "pageTitle"
            width: parent.width
            text: frame.title
            font: AppTheme.headlineMedium
            color: AppTheme.colors.onSurface
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 4 }
        Text {
            width: parent.width
            text: frame.subtitle
            font: AppTheme.bodyMedium
            color: AppTheme.muted
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 20 }
        Column {
            id: body
            width: parent.width
            spacing: 20
            onChildrenChanged: {
                for (var i = 0; i < children.length; ++i)
                    children[i].width = Qt.binding(function () { return body.width })
            }
        }
    }
}
