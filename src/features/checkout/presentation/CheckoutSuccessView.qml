import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// After a booked payment, in place of the checkout: the check mark and the
// way to the branch's table map.
Item {
    id: view
    objectName: "checkoutSuccess"
    property CheckoutPaymentStatusPart status: null
    signal backRequested()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 12
        MaterialIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "check_circle"
            size: 80
            color: AppTheme.dark ? "#90CAF9" : "#1565C0"
        }
        Label {
            objectName: "successTitle"
            Layout.alignment: Qt.AlignHCenter
            text: "Zahlung erfolgreich!"
            font.pixelSize: 24
            font.bold: true
        }
        Label {
            objectName: "successInvoice"
            Layout.alignment: Qt.AlignHCenter
            visible: view.status ? view.status.invoiceNumber !== "" : false
            text: view.status ? "Rechnung " + view.status.invoiceNumber + " · " + view.status.paidTotalText : ""
            color: AppTheme.mutedText
        }
        Button {
            objectName: "successToMap"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            text: "Zurück zur Übersicht"
            highlighted: true
            Material.accent: AppTheme.buttonFill
            Accessible.name: text
            onClicked: view.backRequested()
        }
    }
}
