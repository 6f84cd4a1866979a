import QtQuick
import Sorvane

// The theme's card: lowest surface container, 16 px corners, a divider
// border and, on light themes, a soft shadow tinted by the primary colour.
Item {
    id: card
    default property alias content: body.data
    property real padding: 24
    implicitWidth: body.implicitWidth + 2 * padding
    implicitHeight: body.implicitHeight + 2 * padding

    Rectangle {
        // Elevation 1.5 drawn as a one-step offset shadow.
        visible: AppTheme.cardElevation > 0
        anchors.fill: face
        anchors.topMargin: AppTheme.cardElevation
        anchors.bottomMargin: -AppTheme.cardElevation
        radius: face.radius
        color: AppTheme.colors.cardShadow
    }
    Rectangle {
        id: face
        anchors.fill: parent
        radius: AppTheme.cardRadius
        color: AppTheme.cardColor
        border.width: AppTheme.dividerThickness
        border.color: AppTheme.colors.divider
    }
    Item {
        id: body
        anchors.fill: parent
        anchors.margins: card.padding
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}
