import QtQuick
import QtQuick.Shapes
import Sorvane

// A placeholder box with 6 px corners, coloured by the enclosing
// skeleton's gradient.
Shape {
    id: box
    readonly property Item skeleton: {
        for (var item = parent; item; item = item.parent) {
            if (item.isSkeleton === true) return item
        }
        return null
    }
    // Where the skeleton's gradient starts and ends, in this box's frame.
    readonly property real gradientStart: {
        if (!skeleton) return 0
        var dependsOnLayout = x + y + width + skeleton.width
        return skeleton.shift - mapToItem(skeleton, 0, 0).x + dependsOnLayout * 0
    }
    readonly property real gradientEnd: gradientStart + (skeleton ? skeleton.width : width)
    readonly property real r: Math.min(6, width / 2, height / 2)
    Accessible.ignored: true

    ShapePath {
        strokeWidth: -1
        fillGradient: LinearGradient {
            x1: box.gradientStart
            x2: box.gradientEnd
            y1: 0
            y2: 0
            spread: ShapeGradient.PadSpread
            GradientStop { position: 0.35; color: box.skeleton ? box.skeleton.edgeColor : "transparent" }
            GradientStop { position: 0.5; color: box.skeleton ? box.skeleton.middleColor : "transparent" }
            GradientStop { position: 0.65; color: box.skeleton ? box.skeleton.edgeColor : "transparent" }
        }
        startX: box.r
        startY: 0
        PathLine { x: box.width - box.r; y: 0 }
        PathArc { x: box.width; y: box.r; radiusX: box.r; radiusY: box.r }
        PathLine { x: box.width; y: box.height - box.r }
        PathArc { x: box.width - box.r; y: box.height; radiusX: box.r; radiusY: box.r }
        PathLine { x: box.r; y: box.height }
        PathArc { x: 0; y: box.height - box.r; radiusX: box.r; radiusY: box.r }
        PathLine { x: 0; y: box.r }
        PathArc { x: box.r; y: 0; radiusX: box.r; radiusY: box.r }
    }
}
