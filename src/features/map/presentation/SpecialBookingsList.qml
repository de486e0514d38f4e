import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The seats of a special-bookings section as a list of cards; an occupied
// seat shows how many lines wait in its cart.
ListView {
    id: list
    objectName: "specialBookingsList"
    property SpecialBookingsPart bookings: null
    spacing: 8
    clip: true
    model: bookings ? bookings.listSeats : []
    delegate: AbstractButton {
        id: card
        required property var modelData
        objectName: "specialListSeat:" + modelData.seatId
        width: ListView.view.width
        implicitHeight: 72
        Accessible.role: Accessible.Button
        Accessible.name: modelData.name
        readonly property color tint: modelData.color
        background: Rectangle {
            radius: 12
            color: card.modelData.occupied ? Qt.rgba(card.tint.r, card.tint.g, card.tint.b, AppTheme.dark ? 0.10 : 0.05)
                                           : (AppTheme.dark ? "#2A2A2A" : "white")
            border.width: card.modelData.occupied ? 1.5 : 1
            border.color: card.modelData.occupied ? Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.5)
                                                  : (AppTheme.dark ? "#555555" : "#E0E0E0")
        }
        contentItem: RowLayout {
            spacing: 12
            Rectangle {
                Layout.leftMargin: 12
                width: 44; height: 44; radius: 22
                color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.15)
                MaterialIcon { anchors.centerIn: parent; name: card.modelData.icon; size: 24; color: AppTheme.ink(card.tint) }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { text: card.modelData.name; font.bold: true; Layout.fillWidth: true; elide: Text.ElideRight }
                Label {
                    visible: card.modelData.occupied
                    text: card.modelData.lineCount + " Artikel im Warenkorb"
                    color: AppTheme.ink(card.tint)
                    font.pixelSize: 12
                }
            }
            Label {
                visible: card.modelData.occupied
                text: "Offen"
                color: "white"
                font.pixelSize: 11
                font.bold: true
                leftPadding: 8; rightPadding: 8; topPadding: 2; bottomPadding: 2
                background: Rectangle { radius: 8; color: AppTheme.readable(card.tint, "white") }
            }
            MaterialIcon { Layout.rightMargin: 12; name: "chevron_right"; size: 22; color: AppTheme.mutedText }
        }
        onClicked: list.bookings.openSeat(modelData.routeSeat)
    }
}
