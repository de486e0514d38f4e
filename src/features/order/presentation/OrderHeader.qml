import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// The band at the top of the order screen: ways away from the seat, the
// cart figures, the search (wide) and who else has the seat open.
Rectangle {
    id: header
    property OrderScreenState screen: null
    property bool wide: true
    signal otherClientsClicked()
    signal menuClicked()

    readonly property bool directSale: screen ? screen.isDirectSale : false
    readonly property int others: screen ? screen.otherClients.length : 0

    color: AppTheme.card
    implicitHeight: content.implicitHeight + 32

    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.divider }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Flickable {
            id: flick
            Layout.fillWidth: true
            implicitHeight: row.implicitHeight
            contentWidth: row.width
            clip: true
            interactive: !header.wide && !header.directSale && row.implicitWidth > width
            flickableDirection: Flickable.HorizontalFlick

            RowLayout {
                id: row
                width: Math.max(implicitWidth, flick.width)
                spacing: 8

                ToolButton {
                    objectName: "orderMenuButton"
                    visible: header.screen ? header.screen.isKioskMode : false
                    icon.name: "menu"
                    contentItem: MaterialIcon { name: "menu" }
                    Accessible.name: "Menü"
                    onClicked: header.menuClicked()
                }
                ToolButton {
                    objectName: "ticketLogButton"
                    contentItem: MaterialIcon { name: "receipt_long" }
                    Accessible.name: "Bonierprotokoll"
                    onClicked: if (header.screen) header.screen.showTicketLog()
                }
                ToolButton {
                    objectName: "warehouseScannerButton"
                    visible: header.screen ? header.screen.erpEnabled : false
                    contentItem: MaterialIcon { name: "qr_code_scanner" }
                    Accessible.name: "Lagerscanner"
                    onClicked: if (header.screen) header.screen.openWarehouseScanner()
                }
                Button {
                    objectName: "tablesButton"
                    text: header.wide ? "Tische" : ""
                    icon.source: ""
                    Accessible.name: "Tische"
                    contentItem: RowLayout {
                        spacing: 6
                        MaterialIcon { name: "table_restaurant"; size: 20 }
                        Label { visible: header.wide; text: "Tische"; font.bold: true }
                    }
                    onClicked: if (header.screen) header.screen.leave()
                }
                Button {
                    objectName: "directSaleButton"
                    visible: header.screen ? (!header.directSale && header.screen.erpEnabled) : false
                    Accessible.name: "Direktverkauf"
                    contentItem: RowLayout {
                        spacing: 6
                        MaterialIcon { name: "point_of_sale"; size: 20 }
                        Label { visible: header.wide; text: "Direktverkauf"; font.bold: true }
                    }
                    onClicked: if (header.screen) header.screen.switchToDirectSale()
                }
                RowLayout {
                    spacing: 4
                    MaterialIcon { name: "shopping_cart"; size: 20 }
                    Label {
                        objectName: "headerCartCount"
                        text: header.screen ? header.screen.cartItemCount : 0
                        font.bold: true
                    }
                }
                Label {
                    objectName: "headerCartTotal"
                    text: header.screen ? header.screen.cartTotalText : ""
                    font.family: "monospace"
                    font.bold: true
                }
                Item {
                    Layout.fillWidth: true
                    implicitHeight: wideSearch.implicitHeight
                    visible: header.wide && !header.directSale
                    OrderSearchField {
                        id: wideSearch
                        objectName: "orderSearchWide"
                        anchors.centerIn: parent
                        width: Math.min(parent.width, 420)
                        dense: true
                        screen: header.screen
                    }
                }
                Item { Layout.fillWidth: true; visible: !header.wide || header.directSale }
                Button {
                    objectName: "otherClientsBadge"
                    visible: header.others > 0
                    flat: true
                    Accessible.name: "Andere Geräte: " + (header.screen ? header.screen.otherClientNames : "")
                    ToolTip.visible: hovered
                    ToolTip.text: header.screen ? header.screen.otherClientNames : ""
                    contentItem: RowLayout {
                        spacing: 4
                        MaterialIcon { name: "group"; size: 18; color: "#2196F3" }
                        Label { objectName: "otherClientsCount"; text: "+" + header.others; color: "#2196F3"; font.bold: true }
                    }
                    onClicked: header.otherClientsClicked()
                }
                Label {
                    objectName: "orderTitle"
                    text: header.screen ? header.screen.title : ""
                    font.pixelSize: 20
                    font.bold: true
                    horizontalAlignment: Text.AlignRight
                    elide: Text.ElideRight
                    Layout.maximumWidth: 220
                }
                ToolButton {
                    objectName: "orderCloseButton"
                    contentItem: MaterialIcon { name: "close" }
                    Accessible.name: "Schließen"
                    onClicked: if (header.screen) header.screen.leave()
                }
            }
        }

        OrderSearchField {
            objectName: "orderSearchNarrow"
            Layout.fillWidth: true
            visible: !header.wide && !header.directSale
            screen: header.screen
        }
    }
}
