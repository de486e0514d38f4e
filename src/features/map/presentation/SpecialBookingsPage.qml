import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "Willkommen im Kiosk-Modus": the start page of a branch that has only
// special bookings — kiosk sale, voucher sale, a special booking and, when
// the company offers cards, the customer-card top-up.
Item {
    id: page
    property SpecialBookingsPart bookings: null
    signal drawerRequested()
    signal topUpRequested()

    // The dialog hangs off the window's overlay, not off this page: a page
    // left for another (another branch's map, the map once it has tables)
    // takes it along, or it would lie over the next page and eat its first tap.
    onVisibleChanged: if (!visible) dialog.close()

    // The header: the staff chip, and on wide screens name and mode.
    Rectangle {
        id: header
        width: parent.width
        height: 64
        color: AppTheme.card
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.divider }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            spacing: 12
            AbstractButton {
                objectName: "kioskStaffChip"
                Accessible.role: Accessible.Button
                Accessible.name: "Menü öffnen"
                implicitWidth: chipRow.implicitWidth
                implicitHeight: 44
                contentItem: RowLayout {
                    id: chipRow
                    spacing: 2
                    Rectangle {
                        width: 40; height: 40; radius: 20
                        color: "#1976D2"
                        Label {
                            objectName: "kioskStaffInitials"
                            anchors.centerIn: parent
                            text: page.bookings ? page.bookings.staffInitials : "..."
                            color: "white"
                            font.bold: true
                        }
                    }
                    MaterialIcon { name: "arrow_drop_down"; size: 20 }
                }
                onClicked: page.drawerRequested()
            }
            ColumnLayout {
                visible: page.width >= 800
                spacing: 0
                Label {
                    objectName: "kioskStaffName"
                    text: page.bookings ? page.bookings.staffName : ""
                    font.bold: true
                }
                Label { text: "VELQUARIN • Kiosk-Modus"; font.pixelSize: 11; color: AppTheme.mutedText }
            }
            Item { Layout.fillWidth: true }
        }
    }

    component EntryCard: AbstractButton {
        id: card
        property string iconName
        property color tint: AppTheme.primary
        Layout.fillWidth: true
        Layout.maximumWidth: 400
        Layout.alignment: Qt.AlignHCenter
        implicitHeight: 132
        Accessible.role: Accessible.Button
        Accessible.name: text
        background: Rectangle {
            radius: 16
            color: card.pressed ? Qt.darker(AppTheme.card, 1.05) : AppTheme.card
            border.color: AppTheme.cardBorder
        }
        contentItem: ColumnLayout {
            spacing: 8
            Item { Layout.fillHeight: true }
            MaterialIcon { Layout.alignment: Qt.AlignHCenter; name: card.iconName; size: 48; color: AppTheme.ink(card.tint) }
            Label { Layout.alignment: Qt.AlignHCenter; text: card.text; font.pixelSize: 18; font.bold: true }
            Item { Layout.fillHeight: true }
        }
    }

    Flickable {
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: Math.max(column.implicitHeight + 32, height - 32)
        clip: true
        ColumnLayout {
            id: column
            x: 32
            width: parent.width - 64
            y: Math.max(16, (parent.height - implicitHeight) / 2)
            spacing: 16
            Label {
                objectName: "kioskWelcome"
                Layout.alignment: Qt.AlignHCenter
                text: "Willkommen im Kiosk-Modus"
                font.pixelSize: 26
                font.bold: true
            }
            EntryCard {
                objectName: "kioskEntrySale"
                text: "Buchung erfassen"
                iconName: "point_of_sale"
                onClicked: page.bookings.openKioskSale()
            }
            EntryCard {
                objectName: "kioskEntryVoucher"
                text: "Gutscheinverkauf"
                iconName: "card_giftcard"
                tint: "#009688"
                onClicked: page.bookings.openVoucherSale()
            }
            EntryCard {
                objectName: "kioskEntrySpecial"
                text: "Sonderbuchung"
                iconName: "star"
                tint: "#9C27B0"
                onClicked: dialog.open()
            }
            EntryCard {
                objectName: "kioskEntryTopUp"
                visible: page.bookings ? page.bookings.cardTopUpAvailable : false
                text: "Kundenkarte aufladen"
                iconName: "credit_card"
                tint: "#FF9800"
                onClicked: page.topUpRequested()
            }
        }
    }

    SpecialBookingsDialog {
        id: dialog
        parent: Overlay.overlay
        bookings: page.bookings
        onTopUpRequested: page.topUpRequested()
    }
}
