import QtQuick
import Sorvane

// The floating button beside text fields: on or off, the popup's first
// action, a live preview, its icon and its motion. The controls stay usable
// while the button is off.
SectionCard {
    id: section
    objectName: "fieldButtonSection"
    readonly property var settings: AppScope.settings
    readonly property var iconChoice: {
        var icons = settings.buttonIcons
        for (var i = 0; i < icons.length; ++i) if (icons[i].value === settings.buttonIcon) return icons[i]
        return icons[0]
    }

    readonly property var accentChoice: {
        var accents = settings.accentColors
        for (var i = 0; i < accents.length; ++i) if (accents[i].value === settings.accentColor) return accents[i]
        return accents[0]
    }

    title: "Sorvane button in text fields"
    iconName: "auto_awesome"
    subtitle: "Click the button in a message or text box to get a suggestion, then Accept to put it in.\n\nSorvane never watches or records your typing. Text is read only when you click the button. Password boxes and apps running as administrator never get it, and neither do Photoshop and Illustrator."
    switchComponent: Component {
        AppSwitch {
            objectName: "fieldButtonSwitch"
            value: section.settings.fieldButtonEnabled
            Accessible.name: section.title
            onSwitched: function (on) { section.settings.setFieldButtonEnabled(on) }
        }
    }

    Column {
        width: parent.width
        spacing: 16
        FirstActionPicker { width: parent.width }
        Item {
            width: parent.width
            height: playAgain.implicitHeight
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Preview"
                font: AppTheme.titleSmall
                color: AppTheme.colors.onSurface
            }
            AppButton {
                id: playAgain
                objectName: "playAgain"
                anchors.right: parent.right
                kind: "text"
                iconName: "replay"
                text: "Play again"
                onClicked: preview.replay()
            }
        }
        ButtonPreview {
            id: preview
            accent: section.accentChoice.color
            iconName: section.iconChoice.icon
            animation: section.settings.buttonAnimation
        }
        Text {
            text: "Icon"
            font: AppTheme.titleSmall
            color: AppTheme.colors.onSurface
        }
        Flow {
            objectName: "buttonIconChips"
            width: parent.width
            spacing: 8
            Repeater {
                model: section.settings.buttonIcons
                AppChip {
                    required property var modelData
                    objectName: "buttonIcon-" + modelData.label
                    text: modelData.label
                    iconName: modelData.icon
                    selected: section.settings.buttonIcon === modelData.value
                    Accessible.checkable: true
                    Accessible.checked: selected
                    onClicked: section.settings.setButtonIcon(modelData.value)
                }
            }
        }
        Text {
            text: "Animation"
            font: AppTheme.titleSmall
            color: AppTheme.colors.onSurface
        }
        SegmentedControl {
            objectName: "buttonAnimationControl"
            segments: section.settings.buttonAnimations.map(function (motion) {
                return { value: motion.value, label: motion.label, tip: motion.description }
            })
            currentValue: section.settings.buttonAnimation
            onChosen: function (value) { section.settings.setButtonAnimation(value) }
        }
    }
}
