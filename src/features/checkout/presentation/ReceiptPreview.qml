import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// Placeholder of the receipt preview: the bill's lines and figures in plain
// form (net, tax per rate, voucher, discount, the amount due). The printed
// look of the receipt comes with the receipt preview work.
ColumnLayout {
    id: preview
    objectName: compact ? "receiptPreviewCompact" : "receiptPreview"
    property CheckoutScreenState screen: null
    property bool compact: false
    spacing: 8

    Label {
        visible: !preview.compact
        text: "Rechnung"
        font.pixelSize: 18
        font.bold: true
    }

    ListView {
        id: lines
        objectName: "checkoutLines"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        model: preview.screen ? preview.screen.lines : null
        spacing: 4
        Accessible.role: Accessible.List
        Accessible.name: "Positionen"
        delegate: ColumnLayout {
            required property string name
            required property int quantity
            required property string totalText
            required property string sidesText
            required property string notes
            width: ListView.view.width
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Label { text: quantity + "×"; font.family: AppTheme.monoFont }
                Label { text: name; Layout.fillWidth: true; elide: Text.ElideRight }
                Label { text: totalText; font.family: AppTheme.monoFont }
            }
            Label {
                visible: sidesText !== ""
                Layout.leftMargin: 28
                text: sidesText
                font.pixelSize: 12
                color: AppTheme.mutedText
            }
            Label {
                visible: notes !== "" && !preview.compact
                Layout.leftMargin: 28
                text: notes
                font.pixelSize: 12
                font.italic: true
                color: AppTheme.mutedText
            }
        }
    }

    Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.divider }

    component Figure: RowLayout {
        property string label
        property string value
        property bool strong: false
        Layout.fillWidth: true
        Label { text: parent.label; Layout.fillWidth: true; font.bold: parent.strong; font.pixelSize: parent.strong ? 18 : 14 }
        Label { text: parent.value; font.bold: parent.strong; font.pixelSize: parent.strong ? 18 : 14; font.family: AppTheme.monoFont }
    }

    Figure { visible: !preview.compact; label: "Netto"; value: preview.screen ? preview.screen.netTotalText : "" }
    Repeater {
        model: preview.compact || !preview.screen ? [] : preview.screen.taxLines
        Figure {
            required property var modelData
            label: "MwSt. " + modelData.rateText
            value: modelData.amountText
        }
    }
    Figure {
        visible: preview.screen ? preview.screen.voucherAmountText !== "" : false
        label: "Gutschein"
        value: preview.screen ? "-" + preview.screen.voucherAmountText : ""
    }
    Figure {
        visible: preview.screen ? preview.screen.discountAmountText !== "" : false
        label: "Rabatt"
        value: preview.screen ? "-" + preview.screen.discountAmountText : ""
    }
    Figure {
        objectName: "receiptAmountDue"
        label: "Gesamt"
        value: preview.screen ? preview.screen.amountDueText : ""
        strong: true
    }
}
