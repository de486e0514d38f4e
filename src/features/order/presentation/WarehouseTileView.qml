import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// One warehouse article of the direct-sale grid: name, supplier, stock,
// price and the units already in the cart. Reads its row of the model.
Item {
    id: tile
    required property string warehouseId
    required property string name
    required property string supplier
    required property string stockText
    required property string priceText
    required property int inCart
    required property bool available
    required property bool tappable
    property bool stockTracking: true
    signal tapped()

    objectName: "warehouse-" + warehouseId
    Accessible.role: Accessible.Button
    Accessible.name: name + ", " + priceText
    Accessible.onPressAction: if (tappable) tile.tapped()

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Qt.rgba(0, 0.59, 0.53, tile.tappable ? 0.16 : 0.06)
        border.width: 1
        border.color: tile.available ? "#009688" : AppTheme.divider
        opacity: area.pressed ? 0.7 : 1

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 4
            Label {
                Layout.fillWidth: true
                text: tile.name
                font.bold: true
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Label {
                visible: tile.supplier.length > 0
                text: tile.supplier
                font.pixelSize: 11
                color: "white"
                leftPadding: 6; rightPadding: 6; topPadding: 1; bottomPadding: 1
                background: Rectangle { radius: 8; color: AppTheme.readable("#607D8B", "white") }
                Layout.maximumWidth: parent.width
                elide: Text.ElideRight
            }
            Label {
                visible: tile.stockTracking
                Layout.fillWidth: true
                text: tile.stockText
                font.pixelSize: 12
                color: AppTheme.mutedText
                elide: Text.ElideRight
            }
            Item { Layout.fillHeight: true }
            RowLayout {
                Layout.fillWidth: true
                Label { text: tile.priceText; font.bold: true; Layout.fillWidth: true }
                Label {
                    objectName: "warehouseCount-" + tile.warehouseId
                    visible: tile.inCart > 0
                    text: tile.inCart
                    color: "white"
                    font.bold: true
                    leftPadding: 8; rightPadding: 8; topPadding: 2; bottomPadding: 2
                    background: Rectangle { radius: 10; color: AppTheme.readable("#009688", "white") }
                }
            }
        }
        MouseArea {
            id: area
            anchors.fill: parent
            enabled: tile.tappable
            onClicked: tile.tapped()
        }
    }
}
