import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// "Gutscheinverkauf": what the order screen shows on the voucher-sale seat.
// The form issues one value or percentage voucher; products booked on this
// seat by mistake are shown with a way to clear them.
Rectangle {
    id: root
    objectName: "voucherSalePage"
    property var sale: null
    color: AppTheme.pageBackground

    component FormLabel: Label {
        font.bold: true
        Layout.topMargin: 8
    }
    component FormField: TextField {
        Layout.fillWidth: true
        Accessible.role: Accessible.EditableText
        leftPadding: 12
        background: Rectangle {
            implicitHeight: 48
            radius: AppTheme.fieldRadius
            color: AppTheme.fieldFill
            border.width: parent.activeFocus ? 2 : 1
            border.color: parent.activeFocus ? AppTheme.primary : AppTheme.fieldBorder
        }
    }
    component ChoiceChip: AbstractButton {
        id: chip
        property bool selected: false
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: selected
        implicitHeight: 40
        implicitWidth: chipLabel.implicitWidth + 32
        background: Rectangle {
            radius: 20
            color: chip.selected ? (AppTheme.dark ? "#1E3A5F" : "#D6E4FF") : AppTheme.card
            border.width: chip.selected ? 2 : 1
            border.color: chip.selected ? (AppTheme.dark ? "#90CAF9" : "#1565C0") : AppTheme.divider
        }
        contentItem: Label {
            id: chipLabel
            text: chip.text
            font.bold: chip.selected
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
    component SaleCard: Rectangle {
        default property alias content: cardColumn.data
        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight + 32
        radius: AppTheme.cardRadius
        color: AppTheme.card
        border.color: AppTheme.cardBorder
        ColumnLayout {
            id: cardColumn
            anchors.fill: parent
            anchors.margins: 16
            spacing: 6
        }
    }

    // Taps do not fall through to the order screen underneath.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 64
            color: AppTheme.card
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.divider }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 16
                spacing: 8
                ToolButton {
                    objectName: "voucherSaleBack"
                    Accessible.name: "Zurück"
                    contentItem: MaterialIcon { name: "arrow_back" }
                    onClicked: root.sale.leave()
                }
                Label { text: "Gutscheinverkauf"; font.pixelSize: 20; font.bold: true; Layout.fillWidth: true }
            }
        }

        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: column.implicitHeight + 32
            clip: true
            ScrollBar.vertical: ScrollBar {}
            // A new code scrolls the page back up to it.
            readonly property string soldCode: root.sale ? root.sale.soldCode : ""
            onSoldCodeChanged: if (soldCode.length > 0) contentY = 0

            ColumnLayout {
                id: column
                x: (flick.width - width) / 2
                y: 16
                width: Math.min(flick.width - 32, 760)
                spacing: 16

                // The code sold last, first: where the waiter looks after the sale.
                SaleCard {
                    objectName: "voucherSoldCard"
                    visible: root.sale ? root.sale.soldCode.length > 0 : false
                    Label { text: "Gutschein-Code"; color: AppTheme.mutedText }
                    TextEdit {
                        objectName: "voucherSoldCode"
                        Layout.fillWidth: true
                        text: root.sale ? root.sale.soldCode : ""
                        readOnly: true
                        selectByMouse: true
                        font.pixelSize: 28
                        font.bold: true
                        font.letterSpacing: 2
                        color: AppTheme.textOnSurface
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Button {
                        objectName: "voucherCopyCode"
                        text: "Kopieren"
                        Accessible.name: text
                        onClicked: root.sale.copyCode()
                    }
                }

                // Products booked on this seat by mistake.
                Rectangle {
                    objectName: "voucherSaleFaultyCart"
                    Layout.fillWidth: true
                    visible: root.sale ? root.sale.faultyCartText.length > 0 : false
                    implicitHeight: visible ? faulty.implicitHeight + 32 : 0
                    radius: AppTheme.cardRadius
                    color: AppTheme.dark ? "#4A2A0A" : "#FFF3E0"
                    border.color: "#FB8C00"
                    ColumnLayout {
                        id: faulty
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 6
                        RowLayout {
                            MaterialIcon { name: "warning"; color: "#FB8C00" }
                            Label { text: "Fehlerhafter Warenkorb erkannt"; font.bold: true }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: root.sale ? root.sale.faultyCartText : ""
                            wrapMode: Text.WordWrap
                        }
                        Button {
                            objectName: "voucherSaleClearCart"
                            text: "Zurücksetzen"
                            Accessible.name: text
                            onClicked: clearDialog.open()
                        }
                    }
                }

                SaleCard {
                    RowLayout {
                        spacing: 12
                        MaterialIcon { name: "card_giftcard"; size: 32 }
                        ColumnLayout {
                            spacing: 2
                            Label { text: "Gutschein ausstellen"; font.bold: true; font.pixelSize: 18 }
                            Label {
                                Layout.fillWidth: true
                                text: "Verkaufe Wert- oder Prozentgutscheine direkt mit Belegdruck."
                                color: AppTheme.mutedText
                                wrapMode: Text.WordWrap
                            }
                        }
                    }
                }

                SaleCard {
                    FormLabel { text: "Typ"; Layout.topMargin: 0 }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        ChoiceChip {
                            objectName: "voucherTypeValue"
                            text: "Wertgutschein"
                            selected: root.sale ? root.sale.type === "value" : false
                            onClicked: root.sale.type = "value"
                        }
                        ChoiceChip {
                            objectName: "voucherTypePercentage"
                            text: "Prozent"
                            selected: root.sale ? root.sale.type === "percentage" : false
                            onClicked: root.sale.type = "percentage"
                        }
                    }

                    FormLabel {
                        id: amountLabel
                        text: root.sale && root.sale.type === "percentage" ? "Rabatt (%)" : "Betrag (€)"
                    }
                    FormField {
                        objectName: "voucherAmountField"
                        text: root.sale ? root.sale.amountText : ""
                        placeholderText: root.sale && root.sale.type === "percentage" ? "10" : "50.00"
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        validator: RegularExpressionValidator { regularExpression: /[0-9.,]*/ }
                        Accessible.name: amountLabel.text
                        onTextEdited: root.sale.amountText = text
                    }

                    FormLabel {
                        visible: root.sale ? root.sale.type === "value" : false
                        text: "Eigene Nummer (optional)"
                    }
                    FormField {
                        objectName: "voucherCustomCodeField"
                        visible: root.sale ? root.sale.type === "value" : false
                        text: root.sale ? root.sale.customCode : ""
                        placeholderText: "z. B. GS-2026-0042 — leer = automatisch"
                        inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
                        Accessible.name: "Eigene Nummer (optional)"
                        onTextEdited: root.sale.customCode = text
                    }

                    FormLabel { text: "Empfänger (optional)" }
                    FormField {
                        objectName: "voucherCustomerNameField"
                        text: root.sale ? root.sale.customerName : ""
                        placeholderText: "Maria Muster"
                        Accessible.name: "Empfänger (optional)"
                        onTextEdited: root.sale.customerName = text
                    }

                    FormLabel { text: "E-Mail (optional)" }
                    FormField {
                        objectName: "voucherCustomerEmailField"
                        text: root.sale ? root.sale.customerEmail : ""
                        placeholderText: "maria@example.com"
                        inputMethodHints: Qt.ImhEmailCharactersOnly
                        Accessible.name: "E-Mail (optional)"
                        onTextEdited: root.sale.customerEmail = text
                    }

                    FormLabel { text: "Zahlungsart" }
                    BusyIndicator {
                        visible: root.sale ? root.sale.loadingPaymentMethods : false
                        running: visible
                        Accessible.name: "Zahlungsarten werden geladen"
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        visible: root.sale ? !root.sale.loadingPaymentMethods : false
                        Repeater {
                            model: root.sale ? root.sale.paymentMethods : []
                            delegate: ChoiceChip {
                                required property var modelData
                                objectName: "voucherPayment:" + modelData.id
                                text: modelData.name
                                selected: modelData.selected
                                onClicked: root.sale.selectPaymentMethod(modelData.id)
                            }
                        }
                    }
                    Label {
                        objectName: "voucherCardNote"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: root.sale ? root.sale.cardNote : ""
                        color: AppTheme.mutedText
                        wrapMode: Text.Wrap
                    }

                    Button {
                        objectName: "voucherSellButton"
                        Layout.fillWidth: true
                        Layout.topMargin: 12
                        implicitHeight: 54
                        highlighted: true
                        Material.accent: AppTheme.primary
                        enabled: root.sale ? !root.sale.selling : false
                        text: root.sale && root.sale.selling ? "Verkauf läuft..." : "Gutschein verkaufen"
                        Accessible.name: text
                        contentItem: RowLayout {
                            spacing: 8
                            Item { Layout.fillWidth: true }
                            BusyIndicator {
                                visible: root.sale ? root.sale.selling : false
                                running: visible
                                Layout.preferredWidth: 20
                                Layout.preferredHeight: 20
                            }
                            MaterialIcon {
                                visible: root.sale ? !root.sale.selling : true
                                name: "card_giftcard"
                                size: 20
                                color: AppTheme.textOnPrimary
                            }
                            Label {
                                text: root.sale && root.sale.selling ? "Verkauf läuft..." : "Gutschein verkaufen"
                                color: AppTheme.textOnPrimary
                                font.bold: true
                            }
                            Item { Layout.fillWidth: true }
                        }
                        onClicked: root.sale.sell()
                    }
                }

            }
        }
    }

    Dialog {
        id: clearDialog
        objectName: "voucherSaleClearDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        Overlay.modal: Rectangle { color: AppTheme.backdrop }
        width: Math.min(parent ? parent.width - 48 : 400, 420)
        title: "Warenkorb zurücksetzen?"
        Label {
            width: parent.width
            text: root.sale ? root.sale.clearQuestion : ""
            wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            Button {
                objectName: "voucherSaleClearCancel"
                text: "Abbrechen"
                flat: true
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "voucherSaleClearConfirm"
                text: "Zurücksetzen"
                flat: true
                Accessible.name: text
                palette.buttonText: AppTheme.error
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: root.sale.clearCart()
    }
}
