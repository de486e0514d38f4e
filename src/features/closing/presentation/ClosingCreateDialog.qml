import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// Asks before a day closing is created. "Abbrechen" and every other way of
// closing the dialog create nothing.
Dialog {
    id: dialog
    objectName: "closingCreateDialog"
    property string question
    // Voucher uses the till still could not send: named before the closing.
    property string unsentVoucherUses
    signal chosen(bool withReport)

    title: "Tagesabschluss erstellen"
    modal: true
    Overlay.modal: Rectangle { color: AppTheme.backdrop }
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 720, 720)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    ColumnLayout {
        width: parent.width
        spacing: 10
        Label {
            objectName: "closingCreateQuestion"
            text: dialog.question
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "closingUnsentVoucherUses"
            visible: dialog.unsentVoucherUses !== ""
            text: dialog.unsentVoucherUses
            color: AppTheme.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            text: "Es werden alle noch nicht abgerechneten Bestellungen bis zu diesem Datum eingeschlossen."
            color: AppTheme.mutedText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            text: "Stornierte Bestellungen werden automatisch ausgeschlossen."
            color: AppTheme.mutedText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "closingCreateCancel"
            text: "Abbrechen"
            flat: true
            Accessible.name: text
            onClicked: dialog.close()
        }
        Button {
            objectName: "closingCreateNoPrint"
            text: "Ohne Bondruck abschließen"
            Accessible.name: text
            onClicked: { dialog.close(); dialog.chosen(false) }
        }
        Button {
            objectName: "closingCreatePrint"
            text: "Abschließen && Bondrucken"  // "&&": a single "&" would mark a shortcut
            highlighted: true
            Material.accent: AppTheme.buttonFill
            Accessible.name: "Abschließen & Bondrucken"
            onClicked: { dialog.close(); dialog.chosen(true) }
        }
    }
}
