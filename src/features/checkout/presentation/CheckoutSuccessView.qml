import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// Placeholder of the success view: the booked invoice in plain form and the
// way back to the table map. Receipt actions come with the success view work.
Item {
    id: view
    objectName: "checkoutSuccess"
    property CheckoutScreenState screen: null

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 12
        MaterialIcon { Layout.alignment: Qt.AlignHCenter; name: "check_circle"; size: 72; color: "#4CAF50" }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Zahlung erfolgreich"
            font.pixelSize: 22
            font.bold: true
        }
        Label {
            objectName: "successInvoice"
            Layout.alignment: Qt.AlignHCenter
            visible: view.screen ? view.screen.invoiceNumber !== "" : false
            text: view.screen ? "Rechnung " + view.screen.invoiceNumber : ""
        }
        Label {
            objectName: "successTotal"
            Layout.alignment: Qt.AlignHCenter
            text: view.screen ? view.screen.paidTotalText : ""
            font.pixelSize: 20
            font.family: AppTheme.monoFont
        }
        Button {
            objectName: "successToMap"
            Layout.alignment: Qt.AlignHCenter
            text: "Zum Tischplan"
            highlighted: true
            Accessible.name: text
            onClicked: view.screen.back()
        }
    }
}
