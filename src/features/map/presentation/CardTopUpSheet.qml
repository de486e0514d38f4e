import QtQuick
import QtQuick.Controls
import Velquarin

// The customer-card sheet from the bottom (table map, drawer, checkout).
// Its content lives only while the sheet is open. `redeemed` carries the
// card's code and amount when the card pays; openers that take no payment
// ignore it.
Drawer {
    id: sheet
    objectName: "cardTopUpSheet"
    property string branchId
    property real amountDue: -1
    signal redeemed(string voucherCode, real voucherAmount)

    parent: Overlay.overlay
    edge: Qt.BottomEdge
    modal: true
    width: parent ? parent.width : 0
    height: (parent ? parent.height : 0) * 0.92
    background: Rectangle { radius: 16; color: AppTheme.dialog }
    contentItem: Loader {
        objectName: "cardTopUpLoader"
        active: sheet.visible
        sourceComponent: CardTopUpScreen {
            branchId: sheet.branchId
            amountDue: sheet.amountDue
            onCloseRequested: sheet.close()
            onRedeemed: (code, amount) => {
                sheet.close()
                sheet.redeemed(code, amount)
            }
        }
    }
}
