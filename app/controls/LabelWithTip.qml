import QtQuick
import Sorvane

// A text followed, 2 px away, by an InfoTip.
Row {
    id: labelWithTip
    property string text
    property string tip
    property font font: AppTheme.titleMedium
    property color color: AppTheme.colors.onSurface
    property alias elide: label.elide
    spacing: 2
    Text {
        id: label
        text: labelWithTip.text
        font: labelWithTip.font
        color: labelWithTip.color
        anchors.verticalCenter: parent.verticalCenter
    }
    InfoTip {
        tip: labelWithTip.tip
        visible: labelWithTip.tip !== ""
        anchors.verticalCenter: parent.verticalCenter
    }
}
