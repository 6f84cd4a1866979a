import QtQuick
import QtQuick.Shapes

// Two waves closed along the right and bottom edges, drawn to the box's size.
Shape {
    id: waves
    property color backColor: "#cccccc"
    property color frontColor: "#888888"
    readonly property real w: width
    readonly property real h: height
    antialiasing: true
    layer.enabled: true
    layer.samples: 4
    Accessible.ignored: true

    ShapePath {
        strokeWidth: -1
        fillColor: waves.backColor
        startX: 0
        startY: waves.h
        PathCubic { control1X: 0.16 * waves.w; control1Y: 0.62 * waves.h; control2X: 0.28 * waves.w; control2Y: 0.42 * waves.h; x: 0.42 * waves.w; y: 0.5 * waves.h }
        PathCubic { control1X: 0.6 * waves.w; control1Y: 0.6 * waves.h; control2X: 0.72 * waves.w; control2Y: 0.72 * waves.h; x: waves.w; y: 0.3 * waves.h }
        PathLine { x: waves.w; y: waves.h }
        PathLine { x: 0; y: waves.h }
    }
    ShapePath {
        strokeWidth: -1
        fillColor: waves.frontColor
        startX: 0.28 * waves.w
        startY: waves.h
        PathCubic { control1X: 0.48 * waves.w; control1Y: 0.62 * waves.h; control2X: 0.62 * waves.w; control2Y: 0.86 * waves.h; x: 0.76 * waves.w; y: 0.56 * waves.h }
        PathCubic { control1X: 0.86 * waves.w; control1Y: 0.34 * waves.h; control2X: 0.93 * waves.w; control2Y: 0.12 * waves.h; x: waves.w; y: 0.04 * waves.h }
        PathLine { x: waves.w; y: waves.h }
        PathLine { x: 0.28 * waves.w; y: waves.h }
    }
}
