import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The bill on screen. Full (wide layout): the seat, one card per line with
// its unit price, sides and notes, net, tax per rate, the voucher, "GESAMT"
// and the payment method. Compact (narrow layout): quantity, name and line
// total, then the same figures. No discount row: "GESAMT" is the amount due
// after it, the discount panel names it.
Flickable {
    id: preview
    objectName: compact ? "receiptPreviewCompact" : "receiptPreview"
    property CheckoutBillPart bill: null
    property bool compact: false
    contentHeight: column.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    Accessible.role: Accessible.Pane
    Accessible.name: "Rechnungsvorschau"

    component Figure: RowLayout {
        property string label
        property string value
        property bool strong: false
        Layout.fillWidth: true
        Label { text: parent.label; Layout.fillWidth: true; font.bold: parent.strong; font.pixelSize: parent.strong ? 20 : 14 }
        Label { text: parent.value; font.bold: parent.strong; font.pixelSize: parent.strong ? 20 : 14 }
    }

    ColumnLayout {
        id: column
        width: preview.width
        spacing: 8

        Label {
            objectName: "previewSeat"
            visible: !preview.compact
            text: preview.bill ? preview.bill.seatName : "Tisch"
            font.pixelSize: 22
            font.bold: true
        }
        Rectangle { visible: !preview.compact; Layout.fillWidth: true; height: 1; color: AppTheme.divider }

        Repeater {
            objectName: "checkoutLines"
            model: preview.bill ? preview.bill.lines : null
            delegate: Rectangle {
                id: card
                required property int index
                required property string name
                required property int quantity
                required property string unitPriceText
                required property string totalText
                required property var sides
                required property string notes
                objectName: "previewLine_" + index
                Layout.fillWidth: true
                implicitHeight: preview.compact ? compactRow.implicitHeight : cardColumn.implicitHeight + 16
                radius: 8
                color: preview.compact ? "transparent" : (AppTheme.dark ? "#262626" : "#F7F7F7")
                border.color: preview.compact ? "transparent" : AppTheme.cardBorder

                RowLayout {
                    id: compactRow
                    visible: preview.compact
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 6
                    Label { text: card.quantity + "x "; font.bold: true }
                    Label { text: card.name; Layout.fillWidth: true; elide: Text.ElideRight }
                    Label { text: card.totalText }
                }

                ColumnLayout {
                    id: cardColumn
                    visible: !preview.compact
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 2
                    RowLayout {
                        Layout.fillWidth: true
                        Label { text: card.name; font.bold: true; Layout.fillWidth: true; elide: Text.ElideRight }
                        Label { text: card.totalText; font.bold: true; color: AppTheme.dark ? "#90CAF9" : "#1565C0" }
                    }
                    Label {
                        text: card.quantity + "x à " + card.unitPriceText
                        font.pixelSize: 12
                        color: AppTheme.mutedText
                    }
                    Repeater {
                        model: card.sides
                        RowLayout {
                            required property var modelData
                            Layout.fillWidth: true
                            Layout.leftMargin: 8
                            spacing: 4
                            MaterialIcon {
                                name: modelData.minus ? "remove" : "add"
                                size: 14
                                color: modelData.minus ? AppTheme.error : AppTheme.mutedText
                            }
                            Label { text: modelData.name; font.pixelSize: 12; Layout.fillWidth: true; elide: Text.ElideRight }
                            Label { text: modelData.priceText; font.pixelSize: 12; color: AppTheme.mutedText }
                        }
                    }
                    RowLayout {
                        visible: card.notes !== ""
                        Layout.fillWidth: true
                        spacing: 4
                        MaterialIcon { name: "sticky_note_2"; size: 14; color: AppTheme.mutedText }
                        Label {
                            Layout.fillWidth: true
                            text: card.notes
                            font.pixelSize: 12
                            font.italic: true
                            wrapMode: Text.WordWrap
                        }
                    }
                }
            }
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.divider }

        Figure {
            objectName: "previewVoucherDiscount"
            visible: preview.bill ? preview.bill.voucherAmountText !== "" && preview.bill.voucherIsDiscount : false
            label: preview.bill ? preview.bill.voucherLabel : ""
            value: preview.bill ? "-" + preview.bill.voucherAmountText : ""
        }
        Figure {
            objectName: "previewNet"
            label: preview.compact ? "Zwischensumme" : "Zwischensumme:"
            value: preview.bill ? preview.bill.netTotalText : ""
        }
        Repeater {
            model: preview.bill ? preview.bill.taxLines : []
            Figure {
                required property var modelData
                required property int index
                objectName: "previewTax_" + index
                label: "MwSt. " + modelData.rateText + (preview.compact ? "%" : "%:")
                value: modelData.amountText
            }
        }
        Figure {
            objectName: "previewVoucher"
            visible: preview.bill ? preview.bill.voucherAmountText !== "" && !preview.bill.voucherIsDiscount : false
            label: preview.bill ? preview.bill.voucherLabel : ""
            value: preview.bill ? "-" + preview.bill.voucherAmountText : ""
        }

        Rectangle { visible: !preview.compact; Layout.fillWidth: true; height: 2; color: AppTheme.divider }
        Rectangle { visible: preview.compact; Layout.fillWidth: true; height: 1; color: AppTheme.divider }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: due.implicitHeight + (preview.compact ? 0 : 20)
            radius: 8
            color: preview.compact ? "transparent" : (AppTheme.dark ? "#1E3A5F" : "#E3F2FD")
            Figure {
                id: due
                objectName: "receiptAmountDue"
                anchors.fill: parent
                anchors.margins: preview.compact ? 0 : 10
                label: "GESAMT"
                value: preview.bill ? preview.bill.amountDueText : ""
                strong: true
            }
        }

        Rectangle {
            objectName: "previewPaymentMethod"
            Layout.fillWidth: true
            visible: !preview.compact && (preview.bill ? preview.bill.paymentMethodIcon !== "" : false)
            implicitHeight: methodRow.implicitHeight + 16
            radius: 8
            color: "transparent"
            border.color: AppTheme.cardBorder
            RowLayout {
                id: methodRow
                anchors.fill: parent
                anchors.margins: 8
                spacing: 8
                MaterialIcon { name: preview.bill ? preview.bill.paymentMethodIcon : "credit_card"; size: 20 }
                Label {
                    Layout.fillWidth: true
                    text: "Zahlungsart: " + (preview.bill ? preview.bill.paymentMethodName : "")
                    elide: Text.ElideRight
                }
            }
        }
    }
}
