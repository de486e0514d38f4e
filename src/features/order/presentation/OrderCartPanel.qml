import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The cart of the wide layout: the lines with plus and minus, the total and
// the order buttons.
Rectangle {
    id: panel
    property OrderCartPart cart: null
    readonly property bool hasLines: cart ? cart.itemCount > 0 || cartList.count > 0 : false

    radius: 16
    color: AppTheme.card
    border.color: AppTheme.cardBorder

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            MaterialIcon { name: "shopping_cart"; size: 20 }
            Label { text: "Warenkorb"; font.bold: true; font.pixelSize: 17; Layout.fillWidth: true }
            Label {
                objectName: "cartPanelTotal"
                text: panel.cart ? panel.cart.totalText : ""
                font.bold: true; font.pixelSize: 17
            }
        }

        ListView {
            id: cartList
            objectName: "cartLineList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: panel.cart ? panel.cart.lines : null
            delegate: OrderLineCard {
                width: ListView.view.width
                cart: panel.cart
                index: model.index
                name: model.name
                quantity: model.quantity
                priceText: model.priceText
                notes: model.notes
                newLabel: model.newLabel
                cancelCount: model.cancelCount
                sides: model.sides
            }
            Connections {
                target: panel.cart
                function onScrollToEnd() { Qt.callLater(cartList.positionViewAtEnd) }
            }
            Label {
                anchors.centerIn: parent
                visible: cartList.count === 0
                text: "Warenkorb ist leer"
                color: AppTheme.mutedText
            }
        }

        OrderButtons {
            Layout.fillWidth: true
            cart: panel.cart
        }
    }
}
