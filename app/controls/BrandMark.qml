import QtQuick
import Sorvane

// The brand mark: the wordmark (`size` high, natural width, white on dark
// themes) or the square icon (the small one at 24 px and below).
Image {
    id: mark
    property real size: 32
    property bool wordmark: false

    readonly property string imageName: wordmark ? (AppTheme.dark ? "logo_white" : "logo")
                                                 : (size > 24 ? "icon" : "icon_small")
    source: "qrc:/assets/brand/" + imageName + ".svg"
    height: size
    width: wordmark ? (implicitHeight > 0 ? implicitWidth * size / implicitHeight : size) : size
    sourceSize.height: size * 2
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.role: Accessible.Graphic
    Accessible.name: "Sorvane"
}
