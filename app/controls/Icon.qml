import QtQuick
import Sorvane

// A glyph of the Material icon font, named by its ligature ("home").
Text {
    property string name
    property real size: 18
    text: name
    font.family: AppTheme.iconFamily
    font.pixelSize: size
    color: AppTheme.colors.onSurface
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
