import QtQuick
import QtQuick.Layouts
import Velquarin

// The checkout's controls, in the wide actions column and the narrow bottom
// panel alike: payment methods, split payment, voucher and discount panels,
// the customer, then the action buttons.
ColumnLayout {
    id: actions
    property CheckoutScreenState screen: null
    signal sendRequested()
    spacing: 12

    PaymentMethodGrid { Layout.fillWidth: true; screen: actions.screen }
    SplitPaymentSection { Layout.fillWidth: true; screen: actions.screen }
    VoucherSection { Layout.fillWidth: true; screen: actions.screen }
    DiscountSection { Layout.fillWidth: true; screen: actions.screen }
    CustomerSelection { Layout.fillWidth: true; screen: actions.screen }
    CheckoutActionButtons {
        Layout.fillWidth: true
        screen: actions.screen
        onSendRequested: actions.sendRequested()
    }
}
