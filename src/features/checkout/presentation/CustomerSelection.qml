import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The customer the bill is booked to: a full-width button with the chosen
// customer's name (× clears it) that opens the selection dialog.
RowLayout {
    id: row
    objectName: "customerSelection"
    property CheckoutCustomerPart customer: null
    spacing: 4

    Button {
        id: pickButton
        objectName: "customerButton"
        Layout.fillWidth: true
        flat: true
        readonly property bool found: row.customer ? row.customer.hasCustomer : false
        Accessible.name: found ? "Kunde: " + row.customer.selectedName : "Kunde auswählen"
        background: Rectangle { radius: AppTheme.buttonRadius; color: "transparent"; border.color: AppTheme.cardBorder }
        contentItem: RowLayout {
            spacing: 8
            MaterialIcon { name: "person"; size: 20; color: pickButton.found ? AppTheme.textOnSurface : AppTheme.mutedText }
            Label {
                objectName: "customerLabel"
                Layout.fillWidth: true
                text: pickButton.found ? row.customer.selectedName : "Kunde auswählen"
                color: pickButton.found ? AppTheme.textOnSurface : AppTheme.mutedText
                elide: Text.ElideRight
            }
        }
        onClicked: row.customer.openDialog()
    }
    ToolButton {
        objectName: "customerClear"
        visible: pickButton.found
        contentItem: MaterialIcon { name: "close"; size: 18 }
        Accessible.name: "Kunde entfernen"
        onClicked: row.customer.clear()
    }

    Connections {
        target: row.customer
        // The wide column and the narrow panel each hold this button: the one shown answers.
        function onDialogRequested() {
            if (row.visible)
                dialog.openFor(row.customer.selectedId)
        }
    }

    CustomerSelectionDialog {
        id: dialog
        customer: row.customer
    }
}
