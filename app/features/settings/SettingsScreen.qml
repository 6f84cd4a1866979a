import QtQuick
import Sorvane

// Every choice of how the assistant behaves, stored as it is made: there
// is no save button. A storage problem is explained at the top and never
// blocks a change.
Item {
    id: screen
    objectName: "settingsScreen"
    readonly property var settings: AppScope.settings

    PageFrame {
        id: frame
        objectName: "settingsFrame"
        anchors.fill: parent
        title: "Settings"
        subtitle: "Review and change how Sorvane is set up."
        maxContentWidth: 760

        Rectangle {
            objectName: "storageWarning"
            visible: screen.settings.storageError !== ""
            height: warningText.implicitHeight + 28
            radius: 12
            color: AppTheme.colors.errorContainer
            Icon {
                id: warningIcon
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                name: "warning_amber"
                size: 20
                color: AppTheme.colors.onErrorContainer
            }
            Text {
                id: warningText
                objectName: "storageWarningText"
                anchors.left: warningIcon.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: screen.settings.storageError + " Changes will last until you close Sorvane."
                font: AppTheme.bodyMedium
                color: AppTheme.colors.onErrorContainer
                wrapMode: Text.Wrap
            }
            Accessible.role: Accessible.AlertMessage
            Accessible.name: warningText.text
        }
        FieldButtonSection {}
        ShortcutSection {}
        BackgroundSection {}
        SectionCard {
            objectName: "scopeSection"
            title: "Where Sorvane works"
            iconName: "apps"
            ScopeSelector { width: parent.width }
        }
        AppearanceSection {}
        SectionCard {
            objectName: "setupSection"
            title: "Setup"
            iconName: "restart_alt"
            tip: "Walk through the welcome steps again. Your current choices are kept as a starting point."
            AppButton {
                objectName: "runSetupAgain"
                kind: "outlined"
                iconName: "replay"
                text: "Run setup again"
                onClicked: screen.settings.restartSetup()
            }
        }
    }
}
