import QtQuick
import Sorvane

// `count` placeholder lines, 11 px high and 9 px apart: the last one 58 %
// wide when there are several, every second one 92 %, the others full
// width. Without a width of its own it counts as 300 px.
Column {
    id: lines
    property int count: 3
    readonly property real available: width > 0 ? width : 300
    spacing: 9

    function lineFraction(index) {
        if (count > 1 && index === count - 1) return 0.58
        if (index % 2 === 1) return 0.92
        return 1.0
    }

    Repeater {
        model: lines.count
        SkeletonBox {
            required property int index
            width: lines.available * lines.lineFraction(index)
            height: 11
        }
    }
}
