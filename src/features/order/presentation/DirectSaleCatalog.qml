import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The catalogue of direct sale: a search field that also takes scanned
// codes, the category chips and a grid of quick-sale products and the
// branch's sellable warehouse articles.
Rectangle {
    id: panel
    property OrderDirectSalePart directSale: null
    signal productTapped(string productId)

    radius: 16
    color: AppTheme.card
    border.color: AppTheme.cardBorder
    clip: true

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            DirectSaleSearchField {
                id: search
                Layout.fillWidth: true
                directSale: panel.directSale
            }
            ToolButton {
                objectName: "directSaleReload"
                contentItem: MaterialIcon { name: "refresh"; size: 22 }
                Accessible.name: "Artikel neu laden"
                ToolTip.visible: hovered
                ToolTip.text: "Artikel neu laden"
                onClicked: panel.directSale.reload()
            }
        }

        ListView {
            objectName: "directSaleChips"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            visible: count > 0
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            model: panel.directSale ? panel.directSale.chips : []
            delegate: MapChip {
                required property var modelData
                y: 8
                objectName: "directSaleChip:" + (modelData.id || "all")
                text: modelData.name
                selected: modelData.selected
                onClicked: panel.directSale.selectCategory(modelData.id)
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                running: visible
                visible: panel.directSale !== null && panel.directSale.status === OrderDirectSalePart.Loading
            }
            Label {
                objectName: "directSaleError"
                anchors.centerIn: parent
                width: parent.width - 32
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                visible: panel.directSale !== null && panel.directSale.status === OrderDirectSalePart.Error
                text: "Direktverkauf konnte nicht geladen werden: " + (panel.directSale ? panel.directSale.error : "")
            }

            // Product tiles first, then the article tiles.
            Flickable {
                id: grid
                objectName: "directSaleGrid"
                anchors.fill: parent
                visible: panel.directSale !== null && panel.directSale.status === OrderDirectSalePart.Ready
                clip: true
                contentHeight: flow.implicitHeight
                readonly property bool mixed: panel.directSale !== null && panel.directSale.products.count > 0
                readonly property int columns: Math.max(1, Math.ceil((width + 8) / ((mixed ? 140 : 160) + 8)))
                readonly property real tileWidth: (width - (columns - 1) * 8) / columns
                readonly property real tileHeight: tileWidth / (mixed ? 1.1 : 1.05)
                Flow {
                    id: flow
                    width: grid.width
                    spacing: 8
                    Repeater {
                        model: grid.mixed ? panel.directSale.products : null
                        delegate: ProductTileView {
                            width: grid.tileWidth
                            height: grid.tileHeight
                            productId: model.productId
                            label: model.label
                            productName: model.productName
                            tileColor: model.tileColor
                            priceText: model.priceText
                            onTapped: panel.productTapped(productId)
                        }
                    }
                    Repeater {
                        model: panel.directSale ? panel.directSale.warehouseTiles : null
                        delegate: WarehouseTileView {
                            width: grid.tileWidth
                            height: grid.tileHeight
                            stockTracking: panel.directSale.stockTracking
                            onTapped: panel.directSale.tapWarehouseArticle(warehouseId)
                        }
                    }
                }
                Label {
                    anchors.centerIn: parent
                    visible: panel.directSale !== null && panel.directSale.products.count === 0
                             && panel.directSale.warehouseTiles.count === 0
                    text: "Keine Lagerartikel gefunden"
                    color: AppTheme.mutedText
                }
            }
        }
    }
}
