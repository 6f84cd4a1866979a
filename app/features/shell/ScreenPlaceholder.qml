import QtQuick
import Sorvane

// Stands in for a screen that is not part of this build yet.
PageFrame {
    property string screenName
    objectName: "placeholder-" + screenName
    title: screenName
    subtitle: "This screen is not available in this build yet."
}
