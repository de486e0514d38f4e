import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "/warehouse/<branchId>": the entry page of the warehouse functions.
ScreenPage {
    id: page
    objectName: "warehouseHubScreen"
    title: "Lager"
    screenState: hub

    WarehouseHubScreenState {
        id: hub
        branchId: page.route.arguments ? (page.route.arguments.branchId || "") : ""
    }

    focus: true
    Keys.onBackPressed: (event) => { event.accepted = true; hub.back() }
    Keys.onEscapePressed: (event) => { event.accepted = true; hub.back() }

    header: WarehouseAppBar { title: "Lager"; onBackClicked: hub.back() }

    readonly property var tiles: [
        { page: "stock", title: "Lagerstand buchen", subtitle: "EAN scannen und Stückzahl erfassen",
          accent: "#009688", icon: "inventory" },
        { page: "label", title: "Etikett drucken", subtitle: "Barcode aus EAN oder Artikelnummer",
          accent: "#3F51B5", icon: "label" },
        { page: "create", title: "Artikel anlegen", subtitle: "Neuen Lagerartikel schnell erfassen",
          accent: "#4CAF50", icon: "add_box" },
        { page: "edit-picker", title: "Artikel bearbeiten", subtitle: "Suchen/scannen, Stammdaten & EANs pflegen",
          accent: "#FF9800", icon: "edit" }
    ]

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: content.implicitHeight + 16
        clip: true
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: content
            width: scroller.width
            spacing: 12
            Item { implicitHeight: 4 }
            Repeater {
                model: page.tiles
                delegate: ItemDelegate {
                    id: tile
                    required property var modelData
                    objectName: "warehouseTile_" + modelData.page
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.title + ", " + modelData.subtitle
                    padding: 16
                    background: Rectangle {
                        radius: AppTheme.cardRadius
                        color: tile.down ? AppTheme.fieldFill : AppTheme.card
                        border.color: AppTheme.cardBorder
                    }
                    contentItem: RowLayout {
                        spacing: 16
                        Item {
                            implicitWidth: 56
                            implicitHeight: 56
                            Rectangle {
                                anchors.fill: parent
                                radius: 14
                                color: AppTheme.ink(tile.modelData.accent)
                                opacity: 0.12
                            }
                            MaterialIcon {
                                anchors.centerIn: parent
                                name: tile.modelData.icon
                                size: 28
                                color: AppTheme.ink(tile.modelData.accent)
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                text: tile.modelData.title
                                font.bold: true
                                font.pixelSize: 18
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                            }
                            Label {
                                text: tile.modelData.subtitle
                                font.pixelSize: 13
                                color: AppTheme.mutedText
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                            }
                        }
                        MaterialIcon { name: "chevron_right"; size: 24; color: AppTheme.mutedText }
                    }
                    onClicked: hub.open(modelData.page)
                }
            }
        }
    }
}
