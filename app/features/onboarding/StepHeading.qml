import QtQuick
import Sorvane

// The head of a step: a large headline, 10 px, a muted paragraph, 32 px.
Column {
    property string headline
    property string paragraph
    Text {
        objectName: "stepHeadline"
        width: parent.width
        text: parent.headline
        font: AppTheme.headlineMedium
        color: AppTheme.colors.onSurface
        wrapMode: Text.Wrap
    }
    Item { width: 1; height: 10 }
    Text {
        width: parent.width
        text: parent.paragraph
        font: AppTheme.bodyLarge
        color: AppTheme.muted
        lineHeight: 1.5
        wrapMode: Text.Wrap
    }
    Item { width: 1; height: 32 }
}
