import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// The theme's text field: a faint fill, 12 px corners, a divider border and
// a 1.5 px primary border while focused.
TextField {
    id: field
    font: AppTheme.bodyLarge
    color: AppTheme.colors.onSurface
    placeholderTextColor: AppTheme.fieldHint
    selectionColor: AppTheme.alpha(AppTheme.colors.primary, 0.3)
    selectedTextColor: AppTheme.colors.onSurface
    leftPadding: 14
    rightPadding: 14
    topPadding: 10
    bottomPadding: 10
    background: Rectangle {
        radius: AppTheme.fieldRadius
        color: AppTheme.fieldFill
        border.width: field.activeFocus ? AppTheme.fieldFocusBorder : 1
        border.color: field.activeFocus ? AppTheme.colors.primary : AppTheme.colors.divider
    }
}
