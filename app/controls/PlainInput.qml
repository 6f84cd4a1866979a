import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// A borderless text field: no fill, no border in any state, no padding;
// the hint shows at most `hintLines` lines.
TextArea {
    id: input
    property string hint
    property int hintLines: 2
    padding: 0
    leftPadding: 0
    rightPadding: 0
    topPadding: 0
    bottomPadding: 0
    background: null
    wrapMode: TextEdit.Wrap
    font: AppTheme.bodyLarge
    color: AppTheme.colors.onSurface
    selectionColor: AppTheme.alpha(AppTheme.colors.primary, 0.3)
    selectedTextColor: AppTheme.colors.onSurface
    Accessible.description: hint
    Text {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        visible: input.length === 0 && input.preeditText.length === 0
        text: input.hint
        font: input.font
        color: AppTheme.fieldHint
        wrapMode: Text.Wrap
        maximumLineCount: input.hintLines
        elide: Text.ElideRight
    }
}
