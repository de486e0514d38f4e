import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// The dialogs a product asks for before it is booked: its sides, a price
// typed at the till, or a quantity with a note.
Item {
    id: root
    property OrderDialogsPart dialogs: null
    anchors.fill: parent

    function askQuantity(productId, label) {
        quantityDialog.productId = productId
        quantityDialog.title = label
        quantityDialog.digits = ""
        quantityNote.text = ""
        quantityDialog.open()
    }

    Connections {
        target: root.dialogs
        function onDialogRequested(kind) {
            if (kind === "sideGroups") sideGroups.open()
            else if (kind === "sides") { sidesDialog.chosen = []; sidesNote.text = ""; sidesDialog.open() }
            else if (kind === "flexiblePrice") { priceField.text = ""; descriptionField.text = ""; priceDialog.open() }
        }
    }

    SideGroupSelectionDialog {
        id: sideGroups
        selection: root.dialogs ? root.dialogs.sideGroupSelection : null
        onConfirmed: (notes) => root.dialogs.confirmSideGroups(notes)
    }

    Dialog {
        id: sidesDialog
        objectName: "sidesDialog"
        property var chosen: []
        modal: true
        Overlay.modal: Rectangle { color: AppTheme.backdrop }
        anchors.centerIn: parent
        width: Math.min(480, parent.width - 32)
        title: root.dialogs ? root.dialogs.dialogTitle : ""
        ColumnLayout {
            width: parent.width
            Repeater {
                model: root.dialogs ? root.dialogs.offeredSides : []
                delegate: CheckBox {
                    required property var modelData
                    objectName: "flatSide_" + modelData.id
                    text: modelData.name + (modelData.priceText.length > 0 ? "  " + modelData.priceText : "")
                    checked: sidesDialog.chosen.indexOf(modelData.id) >= 0
                    onClicked: {
                        const list = sidesDialog.chosen.filter(id => id !== modelData.id)
                        if (checked) list.push(modelData.id)
                        sidesDialog.chosen = list
                    }
                }
            }
            TextField {
                id: sidesNote
                objectName: "sidesNote"
                Layout.fillWidth: true
                placeholderText: "Notizen (optional)"
                Accessible.name: "Notizen (optional)"
            }
        }
        footer: DialogButtonBox {
            Button { text: "Abbrechen"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button {
                objectName: "sidesConfirm"
                text: "Hinzufügen"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: root.dialogs.confirmSides(chosen, sidesNote.text)
    }

    Dialog {
        id: priceDialog
        objectName: "flexiblePriceDialog"
        modal: true
        Overlay.modal: Rectangle { color: AppTheme.backdrop }
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 32)
        title: root.dialogs ? root.dialogs.dialogTitle : ""
        onOpened: priceField.forceActiveFocus()
        ColumnLayout {
            width: parent.width
            spacing: 8
            Label { text: "Preis (€)" }
            TextField {
                id: priceField
                objectName: "flexiblePrice"
                Layout.fillWidth: true
                placeholderText: "z.B. 12.00"
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                Accessible.name: "Preis (€)"
            }
            Label { text: "Bezeichnung *" }
            TextField {
                id: descriptionField
                objectName: "flexibleDescription"
                Layout.fillWidth: true
                placeholderText: "z.B. Whiskey Macallan 12"
                Accessible.name: "Bezeichnung"
            }
        }
        footer: DialogButtonBox {
            Button { text: "Abbrechen"; flat: true; onClicked: priceDialog.close() }
            Button {
                objectName: "flexibleConfirm"
                text: "Hinzufügen"
                onClicked: if (root.dialogs.confirmFlexiblePrice(priceField.text, descriptionField.text)) priceDialog.close()
            }
        }
    }

    Dialog {
        id: quantityDialog
        objectName: "quantityDialog"
        property string productId
        property string digits
        modal: true
        Overlay.modal: Rectangle { color: AppTheme.backdrop }
        anchors.centerIn: parent
        width: Math.min(360, parent.width - 32)
        ColumnLayout {
            width: parent.width
            spacing: 8
            Label { text: "Anzahl:" }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 56
                radius: 8
                color: AppTheme.fieldFill
                Label {
                    anchors.centerIn: parent
                    text: quantityDialog.digits.length > 0 ? quantityDialog.digits : "Anzahl"
                    color: quantityDialog.digits.length > 0 ? AppTheme.textOnSurface : AppTheme.mutedText
                    font.pixelSize: 28; font.bold: quantityDialog.digits.length > 0
                }
            }
            GridLayout {
                columns: 3
                Layout.fillWidth: true
                Repeater {
                    model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "C", "0", "⌫"]
                    delegate: Button {
                        required property string modelData
                        Layout.fillWidth: true
                        text: modelData
                        onClicked: {
                            if (modelData === "C") quantityDialog.digits = ""
                            else if (modelData === "⌫") quantityDialog.digits = quantityDialog.digits.slice(0, -1)
                            else quantityDialog.digits = (quantityDialog.digits + modelData).slice(0, 4)
                        }
                    }
                }
            }
            TextField {
                id: quantityNote
                Layout.fillWidth: true
                placeholderText: "z.B. ohne Zwiebeln"
                Accessible.name: "Notiz (optional)"
            }
        }
        footer: DialogButtonBox {
            Button { text: "Abbrechen"; flat: true; onClicked: quantityDialog.close() }
            Button {
                text: "Hinzufügen"
                onClicked: {
                    const n = parseInt(quantityDialog.digits.length > 0 ? quantityDialog.digits : "0", 10)
                    if (n > 0) {
                        quantityDialog.close()
                        root.dialogs.addQuantity(quantityDialog.productId, n, quantityNote.text)
                    }
                }
            }
        }
    }
}
