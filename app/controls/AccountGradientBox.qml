import QtQuick
import QtQuick.Shapes
import Sorvane

// A rounded box filled with a gradient from its top left to its bottom
// right (Rectangle's gradients run along one axis only), with an optional
// border. The account elements and the onboarding panel use it.
Shape {
    id: box
    property color fromColor: AppTheme.colors.primaryContainer
    property color toColor: AppTheme.colors.surfaceContainer
    property color borderColor: "transparent"
    property real borderWidth: 0
    property real radius: 16
    // "diagonal" or "horizontal".
    property string direction: "diagonal"

    readonly property real r: Math.max(0, Math.min(radius, width / 2, height / 2))
    readonly property real inset: borderWidth / 2
    antialiasing: true
    layer.enabled: true
    layer.samples: 4
    Accessible.ignored: true

    ShapePath {
        strokeColor: box.borderWidth > 0 ? box.borderColor : "transparent"
        strokeWidth: box.borderWidth > 0 ? box.borderWidth : -1
        fillGradient: LinearGradient {
            x1: 0; y1: 0
            x2: box.width; y2: box.direction === "diagonal" ? box.height : 0
            GradientStop { position: 0; color: box.fromColor }
            GradientStop { position: 1; color: box.toColor }
        }
        startX: box.inset + box.r
        startY: box.inset
        PathLine { x: box.width - box.inset - box.r; y: box.inset }
        PathArc { x: box.width - box.inset; y: box.inset + box.r; radiusX: box.r; radiusY: box.r }
        PathLine { x: box.width - box.inset; y: box.height - box.inset - box.r }
        PathArc { x: box.width - box.inset - box.r; y: box.height - box.inset; radiusX: box.r; radiusY: box.r }
        PathLine { x: box.inset + box.r; y: box.height - box.inset }
        PathArc { x: box.inset; y: box.height - box.inset - box.r; radiusX: box.r; radiusY: box.r }
        PathLine { x: box.inset; y: box.inset + box.r }
        PathArc { x: box.inset + box.r; y: box.inset; radiusX: box.r; radiusY: box.r }
    }
}
