import QtQuick
import Sorvane

// Stands in for the onboarding flow while it is not part of the build.
Item {
    objectName: "onboardingPlaceholder"
    Rectangle {
        anchors.fill: parent
        color: AppTheme.colors.surface
    }
    Column {
        anchors.centerIn: parent
        spacing: 12
        BrandMark { size: 52; wordmark: true; anchors.horizontalCenter: parent.horizontalCenter }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Setup is not available in this build yet."
            font: AppTheme.bodyLarge
            color: AppTheme.muted
        }
    }
}
