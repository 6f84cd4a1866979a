import QtQuick
import Sorvane

// A label that looks centred in badges and pills: line height 1.0, moved
// up by 0.063 x its font size, which makes up for the font's tall ascent.
Text {
    id: label
    font: AppTheme.bodyMedium
    lineHeight: 1.0
    lineHeightMode: Text.ProportionalHeight
    verticalAlignment: Text.AlignVCenter
    readonly property real lift: 0.063 * (font.pixelSize > 0 ? font.pixelSize : 14)
    transform: Translate { y: -label.lift }
}
