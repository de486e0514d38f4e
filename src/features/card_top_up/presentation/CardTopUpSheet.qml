import QtQuick
import QtQuick.Controls
import Velquarin

// The customer-card sheet from the bottom (table map, drawer, checkout).
// The navigation drawer is handed it by the screen that hosts the drawer.
// Its content lives only while the sheet is open.
Drawer {
    Overlay.modal: Rectangle { color: AppTheme.backdrop }
    id: sheet
    objectName: "cardTopUpSheet"
    property string branchId
    // The checkout's amount due (the card never pays more); below 0 elsewhere.
    property real amountDue: -1
    // Paying with a card: {"voucherCode", "voucherAmount"}; the checkout
    // validates the code (the table map and the drawer ignore it).
    signal resultChosen(var result)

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
                sheet.resultChosen({ voucherCode: code, voucherAmount: amount })
            }
        }
    }
}
