import QtQuick
import Sorvane

// Which tool the popup starts with, for the button and the shortcut, and
// the tone it starts with when that tool changes the tone.
Column {
    id: picker
    objectName: "firstActionPicker"
    readonly property var settings: AppScope.settings
    spacing: 10

    LabelWithTip {
        text: "When the popup opens"
        tip: "Sorvane starts with this, for the button and the shortcut. You can still pick another action in the popup."
        font: AppTheme.titleSmall
    }
    SegmentedControl {
        objectName: "popupActionControl"
        segments: picker.settings.popupActions.map(function (tool) {
            return { value: tool.value, label: tool.label, tip: tool.description }
        })
        currentValue: picker.settings.popupAction
        onChosen: function (value) { picker.settings.setPopupAction(value) }
    }
    Flow {
        objectName: "popupToneChips"
        visible: picker.settings.popupAction === AppSettings.AdjustTone
        width: parent.width
        spacing: 8
        Repeater {
            model: picker.settings.tones
            AppChip {
                required property var modelData
                objectName: "popupTone-" + modelData.label
                text: modelData.label
                selected: picker.settings.popupTone === modelData.value
                Accessible.checkable: true
                Accessible.checked: selected
                onClicked: picker.settings.setPopupTone(modelData.value)
            }
        }
    }
}
