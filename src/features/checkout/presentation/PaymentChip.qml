import QtQuick
import QtQuick.Controls
import Velquarin

// A chip of the payment method grid: icon and label in a rounded box; the
// selected one filled and with a strong border, the chosen method with "✓".
AbstractButton {
    id: chip
    property string label: ""
    property string iconName: "credit_card"
    property bool selected: false
    property bool isDefault: false
    // The "✓" of the chosen payment method (the panel chips have none).
    property bool marked: false
    // What a screen reader says; the label unless two chips would sound alike.
    property string accessibleName: label + (isDefault ? " (Standard)" : "")

    checkable: false
    checked: selected
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.checkable: true
    Accessible.checked: selected
    implicitHeight: 44
    implicitWidth: row.implicitWidth + 24

    background: Rectangle {
        radius: 10
        color: chip.selected ? (AppTheme.dark ? "#1E3A5F" : "#D6E4FF") : AppTheme.card
        border.width: chip.selected ? 2 : 1
        border.color: chip.selected ? (AppTheme.dark ? "#90CAF9" : "#1565C0") : AppTheme.divider
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            MaterialIcon { name: chip.iconName; size: 20; anchors.verticalCenter: parent.verticalCenter }
            Label { text: chip.label; font.bold: chip.selected; anchors.verticalCenter: parent.verticalCenter }
            Label {
                objectName: "paymentChipMark"
                visible: chip.marked
                text: "✓"
                color: AppTheme.readable("#4CAF50", chip.selected ? (AppTheme.dark ? "#1E3A5F" : "#D6E4FF") : AppTheme.card)
                font.bold: true
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
