import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The checkout's controls. Wide (the column beside the bill): "Zahlungsart"
// with its hint, payment methods, split payment, voucher and discount
// panels, a divider, the customer, then the action buttons; a special
// booking shows only what it is and its buttons. Narrow (the bottom panel):
// the same panels without the label and hint, for special bookings too.
// It holds the panels and hands each one its own part.
ColumnLayout {
    id: actions
    property CheckoutScreenState screen: null
    property CheckoutPaymentMethodsPart methods: null
    property CheckoutSplitPart split: null
    property CheckoutVouchersPart vouchers: null
    property CheckoutDiscountPart discount: null
    property CheckoutCustomerPart customer: null
    property bool wide: true
    // The action buttons at the end; off where the view pins them itself.
    property bool withButtons: true
    signal sendRequested()
    spacing: 12

    readonly property bool specialWide: wide && (screen ? screen.isSpecialOrder : false)
    readonly property bool needsMethod: split && methods ? (!split.on && methods.selectedId === "") : false

    Rectangle {
        objectName: "specialOrderInfo"
        visible: actions.specialWide
        Layout.fillWidth: true
        implicitHeight: infoColumn.implicitHeight + 24
        radius: 8
        color: AppTheme.dark ? "#2A2140" : "#F3E5F5"
        border.color: AppTheme.dark ? "#7E57C2" : "#CE93D8"
        ColumnLayout {
            id: infoColumn
            anchors.fill: parent
            anchors.margins: 12
            spacing: 4
            Label { text: "Sonderbuchung"; font.bold: true }
            Label {
                Layout.fillWidth: true
                text: "Wird nicht abgerechnet — nur als Warenausgang erfasst."
                wrapMode: Text.WordWrap
            }
        }
    }

    // Everything but the buttons; a special booking in the wide column shows none of it.
    ColumnLayout {
        visible: !actions.specialWide
        Layout.fillWidth: true
        spacing: 12
        RowLayout {
            visible: actions.wide
            spacing: 2
            Label { text: "Zahlungsart"; font.bold: true }
            Label { objectName: "paymentMethodRequired"; visible: actions.needsMethod; text: "*"; color: AppTheme.error; font.bold: true }
        }
        PaymentMethodGrid {
            Layout.fillWidth: true
            methods: actions.methods
            voucherChipSelected: actions.vouchers ? actions.vouchers.chipSelected : false
            discountChipSelected: actions.discount ? actions.discount.shown : false
            onVoucherChipTapped: actions.vouchers.tapChip()
            onDiscountChipTapped: actions.discount.tapChip()
        }
        Label {
            objectName: "paymentMethodHint"
            visible: actions.wide && actions.needsMethod
            text: "Bitte wählen Sie eine Zahlungsart"
            color: AppTheme.error
            font.pixelSize: 12
        }
        SplitPaymentSection { Layout.fillWidth: true; split: actions.split }
        VoucherSection { Layout.fillWidth: true; vouchers: actions.vouchers }
        DiscountSection { Layout.fillWidth: true; discount: actions.discount }
        Rectangle { visible: actions.wide; Layout.fillWidth: true; height: 1; color: AppTheme.divider }
        CustomerSelection { Layout.fillWidth: true; customer: actions.customer }
    }
    CheckoutActionButtons {
        visible: actions.withButtons
        Layout.fillWidth: true
        screen: actions.screen
        onSendRequested: actions.sendRequested()
    }
}
