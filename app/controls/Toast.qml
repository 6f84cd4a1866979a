import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Sorvane

// A floating message at the bottom of the window, shown for 4 seconds; a new
// message replaces the one shown. Put one anywhere in a page and call
// show(text). It floats above the page without taking the keyboard focus.
// `bottomOffset` keeps it clear of bars at the window's bottom edge.
Popup {
    id: toast
    objectName: "toast"
    property string message
    property int duration: 4000
    property real bottomOffset: 0

    function show(text) {
        message = text
        shownTimer.restart()
        open()
    }

    parent: T.Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height - height - 16 - bottomOffset : 0
    width: parent ? Math.min(toastText.implicitWidth + 2 * 18, parent.width - 32) : 0
    padding: 0
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: UiRuntime.reducedMotion ? 0 : 150 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: UiRuntime.reducedMotion ? 0 : 150 } }

    background: Rectangle {
        radius: 8
        color: AppTheme.colors.inverseSurface
    }
    contentItem: Item {
        implicitHeight: Math.max(44, toastText.implicitHeight + 24)
        Accessible.role: Accessible.AlertMessage
        Accessible.name: toast.message
        Text {
            id: toastText
            objectName: "toastText"
            anchors.verticalCenter: parent.verticalCenter
            x: 18
            width: parent.width - 36
            text: toast.message
            font: AppTheme.bodyMedium
            color: AppTheme.colors.inverseOnSurface
            wrapMode: Text.Wrap
        }
    }
    Timer {
        id: shownTimer
        interval: toast.duration
        onTriggered: toast.close()
    }
}
