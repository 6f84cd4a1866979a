pragma Singleton
import QtQuick
import Sorvane

// The app's theme: colours from the C++ scheme of the accent colour and
// brightness (the root feeds `accentArgb` and `mode` from the settings),
// text styles, lines, fields, buttons, chips and tooltips. Colours animate
// over 200 ms when the theme changes; `scheme` holds the target values for
// code that must not see the animation (the title bar). A QtObject without
// behaviours: Qt 6.4 crashes creating a singleton that holds deferred
// properties, so the animation lives in ThemePalette under the root.
QtObject {
    id: theme

    property int accentArgb: -16601050  // the default accent, 0xFF02B026
    property int mode: AppSettings.System
    readonly property bool dark: mode === AppSettings.Dark || (mode === AppSettings.System && ThemeColors.systemDark)
    readonly property var scheme: ThemeColors.scheme(accentArgb, dark)
    readonly property int themeAnimation: 200
    // The root's ThemePalette, which animates between schemes; until it is
    // set the colours are the scheme's own.
    property var animated: null
    // Every role by its scheme name ("primary", "onSurface", ...), plus
    // "frame", "divider" and "cardShadow", animated. A map rather than one
    // property per role: QML reads a property named "onSurface" beside one
    // named "surface" as a signal handler.
    readonly property var colors: animated ? animated.colors : scheme

    readonly property color muted: colors.onSurfaceVariant
    readonly property color success: "#43A047"
    readonly property color pageBackground: colors.surface


    // A colour at an opacity, for the "x at n %" of the screens.
    function alpha(c, opacity) { return Qt.rgba(c.r, c.g, c.b, c.a * opacity) }
    function mix(from, toward, amount) { return ThemeColors.mix(from, toward, amount) }

    // Fonts and text styles (sizes in logical pixels).
    readonly property string fontFamily: "Segoe UI"
    readonly property string iconFamily: "Material Icons"
    readonly property font displaySmall: Qt.font({ family: fontFamily, pixelSize: 36, weight: Font.DemiBold, letterSpacing: -0.5 })
    readonly property font headlineMedium: Qt.font({ family: fontFamily, pixelSize: 26, weight: Font.Bold, letterSpacing: -0.4 })
    readonly property font headlineSmall: Qt.font({ family: fontFamily, pixelSize: 24, weight: Font.DemiBold })
    readonly property font titleLarge: Qt.font({ family: fontFamily, pixelSize: 18, weight: Font.DemiBold })
    readonly property font titleMedium: Qt.font({ family: fontFamily, pixelSize: 15, weight: Font.DemiBold, letterSpacing: 0 })
    readonly property font titleSmall: Qt.font({ family: fontFamily, pixelSize: 14, weight: Font.Medium, letterSpacing: 0.1 })
    readonly property font bodyLarge: Qt.font({ family: fontFamily, pixelSize: 14.5, letterSpacing: 0 })
    readonly property font bodyMedium: Qt.font({ family: fontFamily, pixelSize: 13.5, letterSpacing: 0 })
    readonly property font bodySmall: Qt.font({ family: fontFamily, pixelSize: 12, letterSpacing: 0.1 })
    readonly property font labelLarge: Qt.font({ family: fontFamily, pixelSize: 13.5, weight: Font.Medium, letterSpacing: 0 })
    readonly property font labelMedium: Qt.font({ family: fontFamily, pixelSize: 12, weight: Font.Medium, letterSpacing: 0.5 })
    readonly property font labelSmall: Qt.font({ family: fontFamily, pixelSize: 11, weight: Font.Medium, letterSpacing: 0.5 })

    // Lines and cards.
    readonly property real dividerThickness: 1
    readonly property color cardColor: colors.surfaceContainerLowest
    readonly property real cardElevation: dark ? 0 : 1.5
    readonly property real cardRadius: 16

    // Text fields.
    readonly property color fieldFill: alpha(colors.surfaceContainerHighest, 0.3)
    readonly property color fieldHint: alpha(muted, 0.75)
    readonly property real fieldRadius: 12
    readonly property real fieldFocusBorder: 1.5

    // Buttons, segmented buttons, chips, tooltips.
    readonly property real buttonHeight: 36
    readonly property real textButtonHeight: 34
    readonly property real buttonRadius: 9
    readonly property font buttonLabel: Qt.font({ family: fontFamily, pixelSize: 13, weight: Font.DemiBold })
    readonly property real buttonIconSize: 16
    readonly property real segmentRadius: 9
    readonly property font segmentLabel: Qt.font({ family: fontFamily, pixelSize: 13 })
    readonly property real chipRadius: 8
    readonly property font chipLabel: Qt.font({ family: fontFamily, pixelSize: 13 })
    readonly property real tooltipRadius: 8
    readonly property font tooltipLabel: Qt.font({ family: fontFamily, pixelSize: 12 })
    readonly property int tooltipDelay: 500

    // The one width rule of every screen.
    readonly property real narrowBelow: 600
    function isNarrow(width) { return width < narrowBelow }
}
