import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// The six actions on an invoice; corrections only while it is not cancelled.
// One below the other, or in two columns where the detail's figures need
// the height (the wide detail at 1280×800).
GridLayout {
    id: actions
    required property InvoiceDetailPart invoice
    property string prefix: "orders"
    readonly property bool canceled: invoice.detail.canceled === true
    property real spacing: 12
    columns: 1
    rowSpacing: spacing
    columnSpacing: spacing

    Button {
        objectName: actions.prefix + "ChangePayment"
        visible: !actions.canceled
        Layout.fillWidth: true
        text: "Zahlungsart ändern"
        icon.name: "payments"
        highlighted: true
        Material.accent: AppTheme.buttonFill
        Accessible.name: text
        onClicked: actions.invoice.requestChangePayment()
    }
    Button {
        objectName: actions.prefix + "Cancel"
        visible: !actions.canceled
        Layout.fillWidth: true
        text: "Rechnung stornieren"
        flat: true
        Material.foreground: AppTheme.ink("#E53935")
        background: Rectangle { radius: 4; color: "transparent"; border.color: "#E53935" }
        Accessible.name: text
        onClicked: actions.invoice.requestCancel()
    }
    Button {
        objectName: actions.prefix + "Restore"
        visible: !actions.canceled
        enabled: !actions.invoice.isRestoring
        Layout.fillWidth: true
        text: "Rechnung wiederherstellen"
        flat: true
        background: Rectangle { radius: 4; color: "transparent"; border.color: AppTheme.divider }
        Accessible.name: text
        onClicked: actions.invoice.requestRestore()
    }
    Button {
        objectName: actions.prefix + "PrintReceipt"
        Layout.fillWidth: true
        text: "Bon drucken"
        flat: true
        background: Rectangle { radius: 4; color: "transparent"; border.color: AppTheme.divider }
        Accessible.name: text
        onClicked: actions.invoice.printSelectedReceipt()
    }
    Button {
        objectName: actions.prefix + "PrintA4"
        Layout.fillWidth: true
        text: "A4 Rechnung drucken"
        flat: true
        background: Rectangle { radius: 4; color: "transparent"; border.color: AppTheme.divider }
        Accessible.name: text
        onClicked: actions.invoice.printSelectedInvoicePdf()
    }
    Button {
        objectName: actions.prefix + "Share"
        Layout.fillWidth: true
        text: "Digitale Rechnung teilen"
        flat: true
        background: Rectangle { radius: 4; color: "transparent"; border.color: AppTheme.divider }
        Accessible.name: text
        onClicked: actions.invoice.shareSelectedReceipt()
    }
}
