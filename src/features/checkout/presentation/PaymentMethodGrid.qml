import QtQuick
import Velquarin

// One chip per payment method (disabled ones too), then "Gutschein" and
// "Rabatt", which open or clear their panels (their parts are wired by the
// view that holds the grid).
Flow {
    id: grid
    objectName: "paymentMethodGrid"
    property CheckoutPaymentMethodsPart methods: null
    property bool voucherChipSelected: false
    property bool discountChipSelected: false
    signal voucherChipTapped()
    signal discountChipTapped()
    spacing: 8

    Repeater {
        model: grid.methods ? grid.methods.methods : []
        PaymentChip {
            required property var modelData
            objectName: "paymentChip_" + modelData.id
            label: modelData.name
            iconName: modelData.icon
            selected: modelData.selected
            marked: modelData.selected
            isDefault: modelData.isDefault
            onClicked: grid.methods.select(modelData.id)
        }
    }
    PaymentChip {
        objectName: "voucherChip"
        label: "Gutschein"
        // A payment method may be called "Gutschein" too.
        accessibleName: "Gutschein einlösen"
        iconName: "card_giftcard"
        selected: grid.voucherChipSelected
        onClicked: grid.voucherChipTapped()
    }
    PaymentChip {
        objectName: "discountChip"
        label: "Rabatt"
        iconName: "percent"
        selected: grid.discountChipSelected
        onClicked: grid.discountChipTapped()
    }
}
