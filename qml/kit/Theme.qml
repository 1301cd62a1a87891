// Design tokens of both themes. Views read colours, type sizes, spacing and radii from here.
pragma Singleton
import QtQuick

QtObject {
    id: theme
    // "hv-theme-dark" or "hv-theme-light"; the theme manager sets it.
    property string themeId: "hv-theme-dark"
    readonly property bool dark: themeId !== "hv-theme-light"
    readonly property string kind: dark ? "dark" : "light"

    readonly property color bgApp: dark ? "#0F1115" : "#F3F4F6"
    readonly property color bgSurface: dark ? "#16191F" : "#FFFFFF"
    readonly property color bgElevated: dark ? "#1D2129" : "#FFFFFF"
    readonly property color bgHover: dark ? "#252A33" : "#EEF0F3"
    readonly property color bgSelected: dark ? "#2C3340" : "#E3EAF7"
    readonly property color border: dark ? "#2A2F38" : "#DDE1E7"
    readonly property color textPrimary: dark ? "#E8EAED" : "#16181D"
    readonly property color textSecondary: dark ? "#A6ADBB" : "#4B5563"
    readonly property color textMuted: dark ? "#6F7785" : "#8A93A1"
    readonly property color accent: dark ? "#4C8DFF" : "#2F6FEB"
    // The "onAccent" token; QML reserves the on<Name> form for handlers.
    readonly property color colorOnAccent: "#FFFFFF"
    readonly property color success: dark ? "#3FB950" : "#1A7F37"
    readonly property color warning: dark ? "#D29922" : "#9A6700"
    readonly property color critical: dark ? "#F85149" : "#D1242F"
    readonly property color badge: "#E5484D"
    readonly property color bubbleOwn: dark ? "#1E3A66" : "#DCE8FF"
    readonly property color bubbleOther: dark ? "#1D2129" : "#F3F4F6"
    // Light elevated surfaces carry a border instead of a shade.
    readonly property bool elevatedBorder: !dark

    readonly property string fontFamily: "Inter"
    readonly property string monoFamily: "Noto Sans Mono"
    readonly property int fontCaption: 12
    readonly property int fontSecondary: 13
    readonly property int fontBody: 14
    readonly property int fontTitle: 16
    readonly property int fontSection: 20
    readonly property int fontPage: 24
    readonly property int weightRegular: Font.Normal
    readonly property int weightMedium: Font.Medium
    readonly property int weightSemibold: Font.DemiBold
    readonly property real lineHeightBody: 1.4

    readonly property int space1: 4
    readonly property int space2: 8
    readonly property int space3: 12
    readonly property int space4: 16
    readonly property int space6: 24
    readonly property int space8: 32

    readonly property int radiusInput: 6
    readonly property int radiusCard: 10
    readonly property int radiusBubble: 16

    readonly property int motionFast: 120
    readonly property int motionNormal: 200
    readonly property int focusRingWidth: 2
}
