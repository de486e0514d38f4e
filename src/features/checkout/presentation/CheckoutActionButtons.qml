import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The buttons that start the payment in a receipt mode; a deposit return
// prints or only completes, another special booking is sent ("Absenden").
ColumnLayout {
    id: buttons
    property CheckoutScreenState screen: null
    signal sendRequested()
    spacing: 8

    readonly property bool special: screen ? screen.isSpecialOrder : false
    readonly property bool depositReturn: screen ? screen.isDepositReturn : false
    readonly property bool canPay: screen ? screen.canPay : false
    readonly property bool canComplete: screen ? screen.canCompleteSpecial : false

    component FilledButton: Button {
        id: filled
        property color fill: "#4CAF50"
        Layout.fillWidth: true
        implicitHeight: 52
        Accessible.name: text
        contentItem: Label {
            text: filled.text
            color: "white"
            font.bold: true
            font.pixelSize: 16
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle { radius: AppTheme.buttonRadius; color: filled.enabled ? AppTheme.readable(filled.fill, "white") : "#BDBDBD" }
    }
    component OutlinedButton: Button {
        id: outlined
        Layout.fillWidth: true
        implicitHeight: 44
        flat: true
        Accessible.name: text
        background: Rectangle { radius: AppTheme.buttonRadius; color: "transparent"; border.color: AppTheme.cardBorder }
    }

    // A deposit return: print or only complete.
    FilledButton {
        objectName: "depositPrint"
        visible: buttons.special && buttons.depositReturn
        text: "Bon drucken"
        enabled: buttons.canComplete
        onClicked: buttons.screen.processSpecialOrder(true)
    }
    OutlinedButton {
        objectName: "depositComplete"
        visible: buttons.special && buttons.depositReturn
        text: "Nur abschließen"
        enabled: buttons.canComplete
        onClicked: buttons.screen.processSpecialOrder(false)
    }
    // Any other special booking.
    FilledButton {
        objectName: "specialSubmit"
        visible: buttons.special && !buttons.depositReturn
        text: "Absenden"
        fill: "#673AB7"
        enabled: buttons.canComplete
        onClicked: buttons.screen.processSpecialOrder(false)
    }

    // A payment.
    FilledButton {
        objectName: "payPrint"
        visible: !buttons.special
        text: "Bon drucken"
        enabled: buttons.canPay
        onClicked: buttons.screen.processPayment("print")
    }
    RowLayout {
        Layout.fillWidth: true
        visible: !buttons.special
        spacing: 8
        OutlinedButton {
            objectName: "payQr"
            text: "QR Code"
            enabled: buttons.canPay
            onClicked: buttons.screen.processPayment("qr")
        }
        OutlinedButton {
            objectName: "payA4"
            text: "A4"
            enabled: buttons.canPay
            onClicked: buttons.screen.processPayment("a4-print")
        }
        OutlinedButton {
            objectName: "paySend"
            text: "Senden"
            enabled: buttons.canPay
            onClicked: buttons.sendRequested()
        }
    }
}
