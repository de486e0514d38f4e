import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// One line of the cart: name with its new and cancellation marks, unit price,
// minus / quantity / plus, the grouped sides and the note.
Rectangle {
    id: card
    property OrderCartPart cart: null
    property int index: 0
    property string name
    property int quantity: 0
    property string priceText
    property string notes
    property string newLabel
    property int cancelCount: 0
    property var sides: []

    objectName: "cartLine" + index
    implicitHeight: column.implicitHeight + 16
    radius: 10
    color: AppTheme.fieldFill
    Accessible.role: Accessible.ListItem
    Accessible.name: quantity + " × " + name

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 8
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                // A long name gives way (elided) to its marks and to the
                // steppers, which stand at the card's end on every line.
                RowLayout {
                    Layout.fillWidth: true
                    // Wider than name and marks: the column, and with it the
                    // steppers' place, does not follow the name's length.
                    Layout.maximumWidth: Infinity
                    spacing: 6
                    Label {
                        text: card.name; font.bold: true; elide: Text.ElideRight
                        Layout.fillWidth: true
                        Layout.minimumWidth: 48
                        Layout.maximumWidth: implicitWidth
                    }
                    Label {
                        objectName: "newLabel"
                        visible: card.newLabel.length > 0
                        text: card.newLabel
                        color: "white"; font.bold: true; font.pixelSize: 11
                        leftPadding: 6; rightPadding: 6
                        background: Rectangle { radius: 8; color: AppTheme.readable("#FF9800", "white") }
                    }
                    Label {
                        objectName: "cancelLabel"
                        visible: card.cancelCount > 0
                        text: "-" + card.cancelCount
                        color: "white"; font.bold: true; font.pixelSize: 11
                        leftPadding: 6; rightPadding: 6
                        background: Rectangle { radius: 8; color: AppTheme.readable("#F44336", "white") }
                    }
                }
                Label { text: card.priceText; color: AppTheme.mutedText }
            }
            RoundButton {
                objectName: "minusButton"
                Accessible.name: "Weniger: " + card.name
                contentItem: MaterialIcon { name: "remove"; size: 18 }
                onClicked: if (card.cart) card.cart.decrease(card.index)
            }
            Label {
                objectName: "lineQuantity"
                text: card.quantity; font.bold: true
                // One width for 1 and for 12: the steppers stay in line.
                horizontalAlignment: Text.AlignHCenter
                Layout.preferredWidth: Math.max(implicitWidth, 28)
            }
            RoundButton {
                objectName: "plusButton"
                Accessible.name: "Mehr: " + card.name
                contentItem: MaterialIcon { name: "add"; size: 18 }
                onClicked: if (card.cart) card.cart.increase(card.index)
            }
        }
        Repeater {
            model: card.sides
            delegate: ColumnLayout {
                required property var modelData
                spacing: 1
                Label {
                    visible: modelData.group.length > 0
                    text: modelData.group
                    font.pixelSize: 11; font.bold: true; font.letterSpacing: 0.5
                    color: AppTheme.mutedText
                }
                Repeater {
                    model: modelData.sides
                    delegate: RowLayout {
                        required property var modelData
                        spacing: 4
                        MaterialIcon { name: modelData.negative ? "remove" : "add"; size: 14 }
                        Label { text: modelData.name; font.pixelSize: 13 }
                        Label { visible: modelData.priceText.length > 0; text: modelData.priceText; font.family: "monospace"; font.pixelSize: 12 }
                    }
                }
            }
        }
        Rectangle {
            visible: card.notes.length > 0
            Layout.fillWidth: true
            implicitHeight: noteRow.implicitHeight + 8
            radius: 6
            color: "#1A2196F3"
            RowLayout {
                id: noteRow
                anchors.fill: parent
                anchors.margins: 4
                MaterialIcon { name: "sticky_note_2"; size: 14 }
                Label { text: card.notes; font.italic: true; font.pixelSize: 12; wrapMode: Text.Wrap; Layout.fillWidth: true }
            }
        }
    }
}
