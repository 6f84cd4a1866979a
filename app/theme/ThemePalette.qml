import QtQuick
import Sorvane

// The theme's colours, blended over 200 ms from the old scheme to the new
// one whenever the scheme changes. One animated step instead of a
// behaviour per colour: Qt 6.4 crashes creating compiled behaviours here.
// The root makes one and hands it to AppTheme.
Item {
    id: animatedColors
    visible: false
    readonly property var scheme: AppTheme.scheme
    readonly property var colors: blendAll(t, fromColors, toColors)
    property var fromColors: scheme
    property var toColors: scheme
    property real t: 1

    function blendAll(progress, from, to) {
        if (progress >= 1) return to
        var blended = {}
        for (var key in to) blended[key] = blend(from[key], to[key], progress)
        return blended
    }
    function blend(a, b, progress) {
        if (typeof b !== "object") return b
        if (progress >= 1 || a === undefined) return b
        return Qt.rgba(a.r + (b.r - a.r) * progress, a.g + (b.g - a.g) * progress,
                       a.b + (b.b - a.b) * progress, a.a + (b.a - a.a) * progress)
    }
    onSchemeChanged: {
        fromColors = colors
        toColors = scheme
        t = 0
        blending.restart()
    }

    NumberAnimation {
        id: blending
        target: animatedColors
        property: "t"
        from: 0
        to: 1
        duration: AppTheme.themeAnimation
    }

}
