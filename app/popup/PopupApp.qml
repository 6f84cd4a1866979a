import QtQuick
import Sorvane

// The root of the popup's window: the theme of the main app from the
// settings' theme mode and accent colour, and the card at the top at its
// natural height. Every property of `popup` follows the popup controller,
// so the whole tree is rebuilt from it whenever the controller notifies.
Item {
    id: app
    objectName: "popupApp"
    required property var popup

    Binding { target: AppTheme; property: "accentArgb"; value: app.popup.accentArgb }
    Binding { target: AppTheme; property: "mode"; value: app.popup.themeMode }
    // What shows wherever the card does not reach, as while the window
    // catches up with a new height.
    Binding {
        target: app.Window.window
        when: app.Window.window !== null
        property: "color"
        value: AppTheme.pageBackground
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }

    PopupCard {
        id: card
        popup: app.popup
        width: app.width
        focus: true
    }
}
