import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// The theme's tooltip: inverse surface, 8 px corners, 12 px text.
ToolTip {
    id: tip
    delay: AppTheme.tooltipDelay
    padding: 8
    topPadding: 5
    bottomPadding: 5
    contentItem: Text {
        text: tip.text
        font: AppTheme.tooltipLabel
        color: AppTheme.colors.inverseOnSurface
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        color: AppTheme.colors.inverseSurface
        radius: AppTheme.tooltipRadius
    }
}
