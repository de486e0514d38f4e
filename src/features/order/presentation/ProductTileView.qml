import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// One product of the catalogue: a tap books one unit, a long press asks for
// a quantity and a note.
Item {
    id: tile
    property string productId
    property string label
    // The full name a screen reader says ("Bruschetta" for the tile's "Brusch.").
    property string productName
    property string tileColor
    property string priceText
    signal tapped()
    signal held()

    objectName: "product_" + productId
    Accessible.role: Accessible.Button
    Accessible.name: productName.length > 0 ? productName : label
    Accessible.onPressAction: tile.tapped()

    Rectangle {
        anchors.fill: parent
        anchors.margins: 4
        radius: 12
        color: tile.tileColor.length > 0 ? tile.tileColor : AppTheme.fieldFill
        border.color: AppTheme.cardBorder
        opacity: area.pressed ? 0.7 : 1

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 8
            spacing: 4
            Label {
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: tile.label
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.bold: true
                color: tile.tileColor.length > 0 ? "white" : AppTheme.textOnSurface
                verticalAlignment: Text.AlignVCenter
            }
            Label {
                text: tile.priceText
                font.family: "monospace"
                color: tile.tileColor.length > 0 ? "white" : AppTheme.mutedText
            }
        }
        MouseArea {
            id: area
            anchors.fill: parent
            onClicked: tile.tapped()
            onPressAndHold: tile.held()
        }
    }
}
