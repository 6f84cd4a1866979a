import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// A small information icon whose tip shows after 100 ms on hover or tap,
// at most 340 px wide, and stays up to 12 seconds.
Item {
    id: infoTip
    property string tip
    implicitWidth: 16
    implicitHeight: 16
    Accessible.role: Accessible.StaticText
    Accessible.name: tip
    readonly property bool shown: bubble.visible

    Icon {
        anchors.fill: parent
        name: "info_outline"
        size: 16
        color: AppTheme.muted
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.WhatsThisCursor
    }
    TapHandler {
        onTapped: bubble.tapped = true
    }
    AppToolTip {
        id: bubble
        property bool tapped: false
        visible: (hover.hovered || tapped) && infoTip.tip !== ""
        delay: 100
        timeout: 12000
        text: infoTip.tip
        onVisibleChanged: if (!visible) tapped = false
        contentWidth: Math.min(340 - leftPadding - rightPadding, measure.implicitWidth)
        Text { id: measure; visible: false; text: bubble.text; font: AppTheme.tooltipLabel }
    }
}
