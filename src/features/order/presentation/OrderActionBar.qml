import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The bottom bar of the narrow layout: the cart summary and the order buttons.
Rectangle {
    id: bar
    property OrderCartPart cart: null
    signal summaryClicked()
    color: AppTheme.card
    implicitHeight: column.implicitHeight + 16
    Rectangle { width: parent.width; height: 1; color: AppTheme.divider }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6
        ItemDelegate {
            objectName: "cartSummaryRow"
            readonly property int count: bar.cart ? bar.cart.itemCount : 0
            Layout.fillWidth: true
            enabled: count > 0
            Accessible.name: "Warenkorb öffnen"
            contentItem: RowLayout {
                spacing: 8
                MaterialIcon { name: "shopping_cart"; size: 20; color: parent.parent.enabled ? AppTheme.textOnSurface : AppTheme.mutedText }
                Label {
                    visible: parent.parent.count > 0
                    text: parent.parent.count
                    color: "white"; font.bold: true
                    leftPadding: 6; rightPadding: 6
                    background: Rectangle { radius: 9; color: AppTheme.readable("#2196F3", "white") }
                }
                Label {
                    text: bar.cart ? bar.cart.totalText : ""
                    font.bold: true
                    color: parent.parent.enabled ? AppTheme.textOnSurface : AppTheme.mutedText
                    Layout.fillWidth: true
                }
                MaterialIcon { name: "expand_less"; size: 20 }
            }
            onClicked: bar.summaryClicked()
        }
        OrderButtons {
            Layout.fillWidth: true
            cart: bar.cart
        }
    }
}
