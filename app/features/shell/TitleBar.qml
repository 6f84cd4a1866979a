import QtQuick
import Sorvane

// Keeps the host's title bar in the colours of the window: the shell's
// frame once setup is complete, else the surface. Sends only what changed,
// from the theme's target colours, not the 200 ms animation between them.
Item {
    id: titleBar
    property bool setupComplete: false
    readonly property color background: setupComplete ? AppTheme.scheme.frame : AppTheme.scheme.surface
    readonly property color textColor: AppTheme.scheme.onSurface
    readonly property bool dark: AppTheme.scheme.dark
    property string lastSent: ""

    function send() {
        var key = background + "/" + textColor
        if (key === lastSent) return
        lastSent = key
        AppScope.services.setTitleBar(ThemeColors.argb(background), dark, ThemeColors.argb(textColor))
    }
    // Both colours follow one scheme change; sending once both have moved
    // keeps a half-updated pair away from the host.
    onBackgroundChanged: Qt.callLater(send)
    onTextColorChanged: Qt.callLater(send)
    onDarkChanged: Qt.callLater(send)
    Component.onCompleted: send()
}
