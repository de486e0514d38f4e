import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "Sonderbuchung auswählen": one card per booking seat, two columns; the
// customer-card top-up under them when the company offers cards.
Dialog {
    id: dialog
    objectName: "specialBookingsDialog"
    property SpecialBookingsPart bookings: null
    // Read once when the dialog opens.
    property bool offerTopUp: false
    signal topUpRequested()

    title: "Sonderbuchung auswählen"
    modal: true
    Overlay.modal: Rectangle { color: AppTheme.backdrop }
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 480, 480)
    standardButtons: Dialog.NoButton
    onAboutToShow: offerTopUp = bookings ? bookings.cardTopUpAvailable : false

    ColumnLayout {
        width: parent.width
        spacing: 12
        GridLayout {
            id: cards
            Layout.fillWidth: true
            columns: 2
            rowSpacing: 12
            columnSpacing: 12
            readonly property real cellWidth: (width - columnSpacing) / 2
            Repeater {
                model: dialog.bookings ? dialog.bookings.bookingSeats : []
                delegate: AbstractButton {
                    required property var modelData
                    objectName: "special-seat-" + modelData.seatId
                    Layout.preferredWidth: cards.cellWidth
                    Layout.preferredHeight: cards.cellWidth / 1.2
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.name
                    background: Rectangle {
                        radius: 12
                        color: AppTheme.card
                        border.color: AppTheme.cardBorder
                    }
                    contentItem: ColumnLayout {
                        spacing: 6
                        Item { Layout.fillHeight: true }
                        MaterialIcon { Layout.alignment: Qt.AlignHCenter; name: modelData.icon; size: 32; color: AppTheme.ink(modelData.color) }
                        Label {
                            Layout.fillWidth: true
                            text: modelData.name
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font.bold: true
                        }
                        Item { Layout.fillHeight: true }
                    }
                    onClicked: {
                        dialog.close()
                        dialog.bookings.openSeat(modelData.routeSeat)
                    }
                }
            }
        }
        Rectangle { visible: dialog.offerTopUp; Layout.fillWidth: true; height: 1; color: AppTheme.divider }
        Button {
            objectName: "specialDialogTopUp"
            visible: dialog.offerTopUp
            Layout.fillWidth: true
            text: "Kundenkarte aufladen"
            icon.name: "credit_card"
            onClicked: {
                dialog.close()
                dialog.topUpRequested()
            }
        }
        Button {
            objectName: "specialDialogCancel"
            Layout.alignment: Qt.AlignRight
            flat: true
            text: "Abbrechen"
            onClicked: dialog.close()
        }
    }
}
