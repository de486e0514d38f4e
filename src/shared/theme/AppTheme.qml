pragma Singleton
import QtQuick
import Velquarin

// The light and dark values every view reads. `dark` follows the system.
QtObject {
    readonly property bool dark: SystemTheme.dark

    readonly property color primary: dark ? "white" : "black"
    readonly property color textOnPrimary: dark ? "black" : "white"
    readonly property color secondary: "#6B7280"
    readonly property color textOnSecondary: "black"
    readonly property color error: "#EF4444"
    readonly property color textOnError: dark ? "black" : "white"
    readonly property color surface: dark ? "#212121" : "white"
    readonly property color textOnSurface: dark ? "white" : "black"
    readonly property color background: dark ? "#121212" : "white"
    readonly property color textOnBackground: dark ? "white" : "black"
    readonly property color pageBackground: dark ? "#212121" : "#FAFAFA"
    readonly property color divider: dark ? "#616161" : "#E0E0E0"
    readonly property color card: dark ? "#303030" : "white"
    readonly property color cardBorder: dark ? "#616161" : "#E0E0E0"
    readonly property color fieldFill: dark ? "#303030" : "#F5F5F5"
    readonly property color fieldBorder: dark ? "#616161" : "#E0E0E0"
    readonly property color dialog: dark ? "#303030" : "white"
    readonly property color popupMenu: dark ? "#303030" : "white"
    // What a modal dialog lays over the page: it darkens in both themes
    // (Material's dark theme would lay a light grey over it).
    readonly property color backdrop: dark ? "#99000000" : "#99303030"
    readonly property color snackBar: dark ? "#424242" : "#212121"
    // Dark enough for the frosted cards of the sign-in screens too.
    readonly property color mutedText: dark ? "#BDBDBD" : "#555555"
    readonly property color red900: "#B71C1C"
    // The accent of a highlighted (filled) button. Material letters it in
    // white in both themes, so the dark theme's light accent (the text of
    // dialog buttons, the switches) cannot be its fill: a grey that white
    // reads on, also in its lighter checked shade.
    readonly property color buttonFill: dark ? "#555555" : "#212121"

    readonly property int cardRadius: 12
    readonly property int fieldRadius: 12
    readonly property int buttonRadius: 12
    readonly property int dialogRadius: 16
    readonly property int menuRadius: 12
    readonly property int snackBarRadius: 10
    readonly property int minButtonSize: 48
    readonly property int buttonPaddingH: 24
    readonly property int buttonPaddingV: 16
    readonly property int fieldPadding: 16
    readonly property int listRowPaddingH: 16
    readonly property int listRowPaddingV: 4

    readonly property string iconFont: "Material Icons"

    // WCAG contrast of two colours (1 to 21).
    function contrast(a, b) {
        const lum = function (c) {
            const f = function (v) { return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4) }
            return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b)
        }
        const la = lum(Qt.color(a)), lb = lum(Qt.color(b))
        return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
    }
    // `tone` darkened (on a light `ground`) or lightened (on a dark one)
    // until text in it reads there (4.5:1); its hue stays. With "white" as
    // the ground of a fill it gives the fill white text reads on.
    function readable(tone, ground) {
        let c = Qt.color(tone)
        const g = Qt.color(ground)
        const darken = contrast(g, "black") > contrast(g, "white")
        for (let i = 0; i < 24 && contrast(c, g) < 4.5; ++i)
            c = darken ? Qt.darker(c, 1.1) : Qt.lighter(c, 1.1)
        if (contrast(c, g) < 4.5)
            c = Qt.color(darken ? "black" : "white")
        return c
    }
    // `tone` as text on any of the theme's neutral surfaces (page, card,
    // dialog, a pressed row).
    function ink(tone) { return readable(tone, dark ? "#424242" : "#D6D6D6") }
    readonly property string monoFont: "DejaVu Sans Mono"
}
