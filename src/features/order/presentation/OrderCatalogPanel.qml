import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// The catalogue of the order screen: the category bar above the product
// area. With "show all categories" on the device, only meta-category tabs
// and the products listed under their category headings.
Rectangle {
    id: panel
    property OrderCatalogPart catalog: null
    readonly property bool metaMode: catalog ? catalog.showAllCategories : false
    signal productTapped(string productId)
    signal productPressAndHold(string productId, string label)

    radius: 16
    color: AppTheme.card
    border.color: AppTheme.cardBorder
    clip: true

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        // Meta-category tabs.
        ListView {
            objectName: "metaCategoryBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            visible: count > 0
            orientation: ListView.Horizontal
            spacing: 6
            model: panel.catalog ? panel.catalog.metaCategories : []
            delegate: Button {
                required property var modelData
                required property int index
                objectName: "metaCategory" + index
                text: modelData.name
                highlighted: modelData.selected
                Material.accent: AppTheme.buttonFill
                flat: !modelData.selected
                Accessible.name: modelData.name
                Accessible.selectable: true
                Accessible.selected: modelData.selected
                onClicked: panel.catalog.selectMetaCategory(modelData.id)
            }
        }

        // Categories (category mode only).
        ListView {
            objectName: "categoryBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            visible: !panel.metaMode
            orientation: ListView.Horizontal
            spacing: 6
            clip: true
            model: panel.catalog && !panel.metaMode ? panel.catalog.categories : []
            delegate: Button {
                required property var modelData
                required property int index
                objectName: "category" + index
                text: modelData.name
                Accessible.name: modelData.name
                Accessible.selectable: true
                Accessible.selected: modelData.selected
                background: Rectangle {
                    radius: 10
                    color: modelData.selected ? (modelData.color || "#2196F3") : AppTheme.fieldFill
                    border.color: modelData.color || AppTheme.cardBorder
                }
                contentItem: Label {
                    text: modelData.name
                    font.bold: modelData.selected
                    color: modelData.selected ? AppTheme.readable("white", modelData.color || "#2196F3") : AppTheme.textOnSurface
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: panel.catalog.selectCategory(modelData.id)
            }
        }

        // Product grid (category mode).
        GridView {
            id: grid
            objectName: "productGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !panel.metaMode
            clip: true
            readonly property int columns: Math.max(1, Math.ceil((width - 16) / 148))
            cellWidth: (width - 1) / columns
            cellHeight: cellWidth / 1.1
            model: panel.catalog && !panel.metaMode ? panel.catalog.products : null
            delegate: ProductTileView {
                width: grid.cellWidth
                height: grid.cellHeight
                productId: model.productId
                label: model.label
                productName: model.productName
                tileColor: model.tileColor
                priceText: model.priceText
                onTapped: panel.productTapped(productId)
                onHeld: panel.productPressAndHold(productId, label)
            }
            Label {
                anchors.centerIn: parent
                visible: grid.count === 0
                text: "Keine Produkte gefunden"
                color: AppTheme.mutedText
            }
        }

        // Product list under category headings (meta-category mode).
        ListView {
            id: list
            objectName: "productList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: panel.metaMode
            clip: true
            model: panel.catalog && panel.metaMode ? panel.catalog.products : null
            section.property: "categoryName"
            section.delegate: Label {
                required property string section
                text: section
                font.bold: true
                topPadding: 8
                bottomPadding: 4
            }
            delegate: ProductTileView {
                width: list.width
                height: 52
                productId: model.productId
                label: model.label
                productName: model.productName
                tileColor: model.tileColor
                priceText: model.priceText
                onTapped: panel.productTapped(productId)
                onHeld: panel.productPressAndHold(productId, label)
            }
            Label {
                anchors.centerIn: parent
                visible: list.count === 0
                text: "Keine Produkte gefunden"
                color: AppTheme.mutedText
            }
        }
    }
}
