import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// The band at the top of the order screen: ways away from the seat, the
// cart figures, the search (wide) and who else has the seat open. The ways
// away are signals the page hands to the screen's shell; the search fields
// are the catalogue panel's.
Rectangle {
    id: header
    property OrderHeaderPart controller: null
    property OrderCatalogPart search: null
    property bool wide: true
    signal otherClientsClicked()
    signal menuClicked()
    signal ticketLogClicked()
    signal scannerClicked()
    signal leaveClicked()
    signal directSaleClicked()

    readonly property bool directSale: controller ? controller.directSale : false
    readonly property int others: controller ? controller.otherClients.length : 0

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
                    visible: header.controller ? header.controller.kiosk : false
                    icon.name: "menu"
                    contentItem: MaterialIcon { name: "menu" }
                    Accessible.name: "Menü"
                    onClicked: header.menuClicked()
                }
                ToolButton {
                    objectName: "ticketLogButton"
                    contentItem: MaterialIcon { name: "receipt_long" }
                    Accessible.name: "Bonierprotokoll"
                    onClicked: header.ticketLogClicked()
                }
                ToolButton {
                    objectName: "warehouseScannerButton"
                    visible: header.controller ? header.controller.erpEnabled : false
                    contentItem: MaterialIcon { name: "qr_code_scanner" }
                    Accessible.name: "Lagerscanner"
                    onClicked: header.scannerClicked()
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
                    onClicked: header.leaveClicked()
                }
                Button {
                    objectName: "directSaleButton"
                    visible: header.controller ? (!header.directSale && header.controller.erpEnabled) : false
                    Accessible.name: "Direktverkauf"
                    contentItem: RowLayout {
                        spacing: 6
                        MaterialIcon { name: "point_of_sale"; size: 20 }
                        Label { visible: header.wide; text: "Direktverkauf"; font.bold: true }
                    }
                    onClicked: header.directSaleClicked()
                }
                RowLayout {
                    spacing: 4
                    MaterialIcon { name: "shopping_cart"; size: 20 }
                    Label {
                        objectName: "headerCartCount"
                        text: header.controller ? header.controller.cartItemCount : 0
                        font.bold: true
                    }
                }
                Label {
                    objectName: "headerCartTotal"
                    text: header.controller ? header.controller.cartTotalText : ""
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
                        catalog: header.search
                    }
                }
                Item { Layout.fillWidth: true; visible: !header.wide || header.directSale }
                Button {
                    objectName: "otherClientsBadge"
                    visible: header.others > 0
                    flat: true
                    Accessible.name: "Andere Geräte: " + (header.controller ? header.controller.otherClientNames : "")
                    ToolTip.visible: hovered
                    ToolTip.text: header.controller ? header.controller.otherClientNames : ""
                    contentItem: RowLayout {
                        spacing: 4
                        MaterialIcon { name: "group"; size: 18; color: "#2196F3" }
                        Label { objectName: "otherClientsCount"; text: "+" + header.others; color: "#2196F3"; font.bold: true }
                    }
                    onClicked: header.otherClientsClicked()
                }
                Label {
                    objectName: "orderTitle"
                    text: header.controller ? header.controller.title : ""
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
                    onClicked: header.leaveClicked()
                }
            }
        }

        OrderSearchField {
            objectName: "orderSearchNarrow"
            Layout.fillWidth: true
            visible: !header.wide && !header.directSale
            catalog: header.search
        }
    }
}
