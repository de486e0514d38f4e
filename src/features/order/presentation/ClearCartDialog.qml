import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "Stornieren": asks before the whole cart of the seat is cancelled. The
// confirmed action clears the seat and prints the cancellation tickets.
Dialog {
    id: dialog
    objectName: "clearCartDialog"
    property OrderCartPart cart: null
    title: "Warenkorb löschen?"
    modal: true
    Overlay.modal: Rectangle { color: AppTheme.backdrop }
    anchors.centerIn: Overlay.overlay
    width: 420
    padding: 24
    background: Rectangle { radius: AppTheme.dialogRadius; color: AppTheme.dialog }

    Label {
        width: 372
        text: "Möchten Sie den gesamten Warenkorb wirklich löschen?"
        wrapMode: Text.WordWrap
    }

    footer: DialogButtonBox {
        Button {
            objectName: "clearCartCancel"
            text: "Abbrechen"
            flat: true
            Accessible.name: text
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "clearCartConfirm"
            text: "Stornieren"
            flat: true
            Accessible.name: text
            contentItem: Label { text: "Stornieren"; color: AppTheme.ink("#F44336"); font.bold: true; horizontalAlignment: Text.AlignHCenter }
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    onAccepted: if (cart) cart.clearCart()
}
