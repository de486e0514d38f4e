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
    readonly property color snackBar: dark ? "#424242" : "#212121"
    readonly property color mutedText: dark ? "#BDBDBD" : "#616161"
    readonly property color red900: "#B71C1C"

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
    readonly property string monoFont: "DejaVu Sans Mono"
}
