import QtQuick
import QtQuick.Controls
import Velquarin

// "Storniert" (red), "Bezahlt" (green) or "Offen" (orange) on a light tint.
Rectangle {
    id: badge
    property string text
    property string tone
    readonly property color toneColor: tone === "red" ? "#E53935" : tone === "green" ? "#2E7D32" : "#FB8C00"
    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 8
    radius: 4
    color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, 0.1)
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Label {
        id: label
        anchors.centerIn: parent
        text: badge.text
        color: AppTheme.ink(badge.toneColor)
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
}
