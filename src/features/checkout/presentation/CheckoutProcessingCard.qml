import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// Shown while a payment runs; it replaces the checkout and its buttons.
Rectangle {
    id: card
    objectName: "checkoutProcessing"
    property string status: ""
    // An approved card sale whose booking failed: book it again or reverse it.
    property bool cardBookingOpen: false
    // A sale whose outcome only the terminal knows: book it with the
    // terminal's receipt number, reverse it, or mark it as not charged.
    property bool cardSaleUnclear: false
    property bool canReverse: false
    // The table changed after the charge: its charged lines may be booked.
    property bool canBookChargedLines: false
    // The receipt number the terminal reported for the unclear sale, filled
    // in for the waiter to check against the terminal's slip.
    property string reportedReceiptNumber: ""
    // The terminal named no amount for the sale: the amount on its slip is
    // typed to book it.
    property bool amountUnread: false
    onReportedReceiptNumberChanged: receiptField.text = reportedReceiptNumber
    // Asked before a reversal; empty while nothing is asked.
    property string reversalQuestion: ""
    signal rebookRequested(string receiptNumber, string slipAmount)
    signal reverseRequested(string receiptNumber)
    signal notChargedRequested()
    signal chargedLinesRequested()
    signal reversalConfirmed()
    signal reversalCancelled()
    onReversalQuestionChanged: reversalQuestion !== "" ? reversalDialog.open() : reversalDialog.close()
    width: 360
    height: content.implicitHeight + 48
    radius: AppTheme.cardRadius
    color: AppTheme.card
    border.color: AppTheme.cardBorder

    ColumnLayout {
        id: content
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 12
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: !card.cardBookingOpen
            running: card.visible && !card.cardBookingOpen
            Accessible.name: "Zahlung läuft"
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Zahlung wird verarbeitet"
            font.pixelSize: 18
            font.bold: true
        }
        Label {
            objectName: "checkoutProcessingStatus"
            Layout.fillWidth: true
            visible: card.status !== ""
            text: card.status
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            visible: !card.cardBookingOpen
            text: "Bitte warten Sie..."
            color: AppTheme.mutedText
        }
        TextField {
            id: receiptField
            objectName: "checkoutCardReceiptNumber"
            Layout.fillWidth: true
            visible: card.cardBookingOpen && card.cardSaleUnclear
            placeholderText: "Beleg-Nr. vom Terminal"
            inputMethodHints: Qt.ImhDigitsOnly
            validator: IntValidator { bottom: 1; top: 9999 }
            text: card.reportedReceiptNumber
            Accessible.role: Accessible.EditableText
            Accessible.name: placeholderText
        }
        TextField {
            id: slipAmountField
            objectName: "checkoutCardSlipAmount"
            Layout.fillWidth: true
            visible: card.cardBookingOpen && card.amountUnread
            placeholderText: "Betrag vom Terminal-Beleg"
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            Accessible.role: Accessible.EditableText
            Accessible.name: placeholderText
        }
        Button {
            objectName: "checkoutRebook"
            Layout.fillWidth: true
            visible: card.cardBookingOpen
            text: card.cardSaleUnclear ? "Mit Terminaldaten buchen" : "Erneut buchen"
            highlighted: true
            Material.accent: AppTheme.buttonFill
            Accessible.name: text
            onClicked: card.rebookRequested(receiptField.text, slipAmountField.visible ? slipAmountField.text : "")
        }
        Button {
            objectName: "checkoutBookChargedLines"
            Layout.fillWidth: true
            visible: card.cardBookingOpen && card.canBookChargedLines
            text: "Belastete Positionen buchen"
            Accessible.name: text
            onClicked: card.chargedLinesRequested()
        }
        Button {
            objectName: "checkoutReverseCard"
            Layout.fillWidth: true
            visible: card.cardBookingOpen && card.canReverse
            text: "Zahlung am Terminal stornieren"
            flat: true
            Accessible.name: text
            onClicked: card.reverseRequested(receiptField.text)
        }
        Button {
            objectName: "checkoutCardNotCharged"
            Layout.fillWidth: true
            visible: card.cardBookingOpen && card.cardSaleUnclear
            text: "Nicht belastet"
            flat: true
            Accessible.name: text
            onClicked: card.notChargedRequested()
        }
    }

    Dialog {
        id: reversalDialog
        objectName: "checkoutReversalDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 32 : 480, 480)
        modal: true
        Overlay.modal: Rectangle { color: AppTheme.backdrop }
        title: "Zahlung stornieren"
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // Dismissed counts as no.
        onClosed: if (card.reversalQuestion !== "") card.reversalCancelled()
        Label {
            width: parent.width
            text: card.reversalQuestion
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            Button {
                objectName: "checkoutReversalCancel"
                text: "Abbrechen"
                flat: true
                Accessible.name: text
                onClicked: card.reversalCancelled()
            }
            Button {
                objectName: "checkoutReversalConfirm"
                text: "Stornieren"
                highlighted: true
                Accessible.name: text
                onClicked: card.reversalConfirmed()
            }
        }
    }
}
