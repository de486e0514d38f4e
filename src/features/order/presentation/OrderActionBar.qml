import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The bottom bar of the narrow layout: the cart summary and the order buttons.
Rectangle {
    id: bar
    property OrderScreenState screen: null
    color: AppTheme.card
    implicitHeight: column.implicitHeight + 16
    Rectangle { width: parent.width; height: 1; color: AppTheme.divider }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6
        RowLayout {
            objectName: "cartSummaryRow"
            Layout.fillWidth: true
            MaterialIcon { name: "shopping_cart"; size: 20 }
            Label {
                text: bar.screen ? bar.screen.cartItemCount + " Artikel" : ""
                Layout.fillWidth: true
            }
            Label { text: bar.screen ? bar.screen.cartTotalText : ""; font.bold: true }
        }
        OrderButtons {
            Layout.fillWidth: true
            screen: bar.screen
        }
    }
}
