import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The band at the top of the checkout: the way back (hidden while a payment
// runs), the seat and the amount due.
Rectangle {
    id: header
    property CheckoutScreenState screen: null
    color: AppTheme.card
    implicitHeight: 64

    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.divider }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 16
        spacing: 8
        ToolButton {
            objectName: "checkoutBack"
            visible: header.screen ? !header.screen.isProcessing : false
            contentItem: MaterialIcon { name: "arrow_back" }
            Accessible.name: "Zurück"
            onClicked: header.screen.back()
        }
        Label {
            objectName: "checkoutTitle"
            Layout.fillWidth: true
            text: header.screen ? "Kasse · " + header.screen.title : "Kasse"
            font.pixelSize: 20
            font.bold: true
            elide: Text.ElideRight
        }
        Label {
            objectName: "checkoutHeaderAmount"
            visible: header.screen ? header.screen.view === "checkout" : false
            text: header.screen ? header.screen.amountDueText : ""
            font.pixelSize: 20
            font.bold: true
            font.family: AppTheme.monoFont
        }
    }
}
