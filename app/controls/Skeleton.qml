import QtQuick
import Sorvane

// Loading placeholders seen through a moving highlight: the boxes inside
// take their colour from one horizontal gradient across the skeleton,
// shifted by (2v - 1) x width while v runs 0..1 every 1400 ms. With reduced
// motion v stays at 0.5. Screen readers hear only `label`.
Item {
    id: skeleton
    property string label
    default property alias content: holder.data

    readonly property bool isSkeleton: true
    property real phase: 0
    readonly property real v: UiRuntime.reducedMotion ? 0.5 : phase
    readonly property real shift: (2 * v - 1) * width
    readonly property color edgeColor: AppTheme.alpha(AppTheme.colors.onSurface, 0.07)
    readonly property color middleColor: AppTheme.alpha(AppTheme.colors.onSurface, 0.025)

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Accessible.role: Accessible.AlertMessage
    Accessible.name: label

    NumberAnimation on phase {
        from: 0
        to: 1
        duration: 1400
        loops: Animation.Infinite
        running: !UiRuntime.reducedMotion && skeleton.visible
    }

    Item {
        id: holder
        anchors.fill: parent
        Accessible.ignored: true
    }
}
