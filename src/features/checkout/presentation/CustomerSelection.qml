import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// Placeholder of the customer selection: names the customer the invoice is
// booked to (a customer's seat presets one); choosing one comes later.
RowLayout {
    id: row
    objectName: "customerSelection"
    property CheckoutScreenState screen: null
    readonly property string customerId: screen ? screen.customerId : ""
    spacing: 8
    MaterialIcon { name: "person"; size: 20; color: AppTheme.mutedText }
    Label {
        objectName: "customerLabel"
        Layout.fillWidth: true
        text: row.customerId !== "" ? "Kunde: " + row.customerId : "Kein Kunde"
        color: AppTheme.mutedText
        elide: Text.ElideRight
    }
}
