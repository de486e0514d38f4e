import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// A choice chip of the table map (room groups, sections, open-tables
// filter), optionally with an "<occupied>/<total>" badge.
AbstractButton {
    id: chip
    property bool selected: false
    property string badge: ""
    property bool badgeBusy: false

    implicitHeight: 36
    implicitWidth: row.implicitWidth + 28
    Accessible.role: Accessible.Button
    Accessible.name: badge ? text + ", " + badge : text
    Accessible.checkable: true
    Accessible.checked: selected
    // The chosen area or section (the narrow map's pills) is told selected.
    Accessible.selectable: true
    Accessible.selected: selected

    background: Rectangle {
        radius: 18
        color: chip.selected ? AppTheme.readable("#1E88E5", "white") : (AppTheme.dark ? "#303030" : "white")
        border.width: 1
        border.color: chip.selected ? "#1E88E5" : AppTheme.cardBorder
        opacity: chip.down ? 0.85 : 1
    }
    contentItem: Item {
        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Label {
                text: chip.text
                font.bold: chip.selected
                color: chip.selected ? "white" : AppTheme.textOnSurface
            }
            Rectangle {
                visible: chip.badge !== ""
                implicitWidth: badgeLabel.implicitWidth + 12
                implicitHeight: 20
                radius: 10
                color: chip.selected ? Qt.rgba(1, 1, 1, 0.25) : (chip.badgeBusy ? "#FFE0B2" : "#C8E6C9")
                Label {
                    id: badgeLabel
                    anchors.centerIn: parent
                    text: chip.badge
                    font.pixelSize: 11
                    font.bold: true
                    color: chip.selected ? "white" : (chip.badgeBusy ? "#9A3412" : "#1B5E20")
                }
            }
        }
    }
}
