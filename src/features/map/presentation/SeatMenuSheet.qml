import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The menu of an occupied table (long press): its open amount, "Tisch
// umbuchen", "Bonier-Protokoll", "Bezahlen" and "Warenkorb löschen" (asked
// first). It opens itself when the menu has its seat.
Drawer {
    Overlay.modal: Rectangle { color: AppTheme.backdrop }
    id: sheet
    objectName: "seatMenuSheet"
    property SeatMenu menu: null
    // What a screen reader calls the sheet: the table once, also where the
    // seat's own name already says "Tisch" (the heading then reads it twice).
    readonly property string title: {
        const seat = menu ? menu.seatName : ""
        return seat.startsWith("Tisch") ? seat : "Tisch " + seat
    }
    // "Bonier-Protokoll": the table map opens the seat's ticket log.
    signal ticketLogRequested(string seatId, string seatName)

    edge: Qt.BottomEdge
    width: parent ? parent.width : 400
    height: column.implicitHeight + 8
    interactive: opened
    background: Rectangle {
        color: AppTheme.dialog
        radius: 16
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 16; color: parent.color }
    }

    Connections {
        target: sheet.menu
        function onOpened() { sheet.open() }
    }

    component Entry: ItemDelegate {
        id: entry
        property string iconName
        property color tint: AppTheme.textOnSurface
        Layout.fillWidth: true
        Accessible.name: text
        leftPadding: 16
        contentItem: RowLayout {
            spacing: 32
            MaterialIcon { name: entry.iconName; size: 24; color: AppTheme.ink(entry.tint) }
            Label { text: entry.text; color: AppTheme.ink(entry.tint); font.pixelSize: 16; Layout.fillWidth: true }
        }
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12
            MaterialIcon { name: "table_restaurant"; size: 24 }
            Label {
                objectName: "seatMenuTitle"
                text: "Tisch " + (sheet.menu ? sheet.menu.seatName : "")
                font.pixelSize: 18
                font.bold: true
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "seatMenuTotal"
                text: "€ " + (sheet.menu ? sheet.menu.totalText : "")
                font.pixelSize: 18
                font.bold: true
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppTheme.divider }

        Entry {
            objectName: "seatMenuTransfer"
            text: "Tisch umbuchen"
            iconName: "swap_horiz"
            onClicked: { sheet.close(); sheet.menu.showTransferDialog() }
        }
        Entry {
            objectName: "seatMenuTicketLog"
            text: "Bonier-Protokoll"
            iconName: "receipt_long"
            tint: "#1976D2"
            onClicked: { sheet.close(); sheet.ticketLogRequested(sheet.menu.seatId, sheet.menu.seatName) }
        }
        Entry {
            objectName: "seatMenuPay"
            text: "Bezahlen (€ " + (sheet.menu ? sheet.menu.totalText : "") + ")"
            iconName: "payments"
            tint: "#388E3C"
            onClicked: { sheet.close(); sheet.menu.pay() }
        }
        Entry {
            objectName: "seatMenuDelete"
            text: "Warenkorb löschen"
            iconName: "delete"
            tint: "#F44336"
            onClicked: { sheet.close(); confirmDelete.open() }
        }
        Item { implicitHeight: 8 }
    }

    Connections {
        target: sheet.menu
        function onClearRefused() { confirmDelete.open() }
    }

    Dialog {
        id: confirmDelete
        objectName: "seatMenuConfirmDelete"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        Overlay.modal: Rectangle { color: AppTheme.backdrop }
        width: 420
        padding: 24
        title: "Warenkorb löschen?"
        background: Rectangle { radius: AppTheme.dialogRadius; color: AppTheme.dialog }
        Label {
            width: 372
            text: "Möchtest du den Warenkorb von Tisch " + (sheet.menu ? sheet.menu.seatName : "") + " wirklich löschen?"
            wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            Button {
                objectName: "seatMenuDeleteCancel"
                text: "Abbrechen"
                flat: true
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "seatMenuDeleteConfirm"
                text: "Löschen"
                flat: true
                Accessible.name: text
                contentItem: Label { text: "Löschen"; color: AppTheme.ink("#F44336"); font.bold: true; horizontalAlignment: Text.AlignHCenter }
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: if (sheet.menu) sheet.menu.deleteCart()
    }
}
