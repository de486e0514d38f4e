import QtQuick
import Velquarin

// One chip per payment method (disabled ones too), then "Gutschein" and
// "Rabatt", which open or clear their panels.
Flow {
    id: grid
    objectName: "paymentMethodGrid"
    property CheckoutScreenState screen: null
    spacing: 8

    Repeater {
        model: grid.screen ? grid.screen.paymentMethods : []
        PaymentChip {
            required property var modelData
            objectName: "paymentChip_" + modelData.id
            label: modelData.name
            iconName: modelData.icon
            selected: modelData.selected
            isDefault: modelData.isDefault
            onClicked: grid.screen.selectPaymentMethod(modelData.id)
        }
    }
    PaymentChip {
        objectName: "voucherChip"
        label: "Gutschein"
        iconName: "card_giftcard"
        selected: grid.screen ? grid.screen.voucherChipSelected : false
        onClicked: grid.screen.tapVoucherChip()
    }
    PaymentChip {
        objectName: "discountChip"
        label: "Rabatt"
        iconName: "percent"
        selected: grid.screen ? grid.screen.discountChipSelected : false
        onClicked: grid.screen.tapDiscountChip()
    }
}
