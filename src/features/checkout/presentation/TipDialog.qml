import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// "Trinkgeld": the guest names the total they pay; the tip is the rest. A
// tap outside does not close it: "Abbrechen" answers nothing, "Kein
// Trinkgeld" 0, the confirm button the tip.
Dialog {
    id: dialog
    objectName: "tipDialog"
    signal answered(var tip)
    title: "Trinkgeld"
    modal: true
    Overlay.modal: Rectangle { color: AppTheme.backdrop }
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(560, Overlay.overlay ? Overlay.overlay.width - 32 : 560)
    padding: 24
    background: Rectangle { radius: AppTheme.dialogRadius; color: AppTheme.dialog }

    function ask(amount) {
        tip.text = ""
        tip.amount = amount
        open()
    }
    function finish(value) {
        close()
        answered(value)
    }

    TipDialogState { id: tip }

    ColumnLayout {
        width: 360
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            Label { text: "Rechnungsbetrag"; Layout.fillWidth: true }
            Label { objectName: "tipInvoiceAmount"; text: tip.amountText; font.bold: true }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: tip.suggestions
                Button {
                    required property var modelData
                    required property int index
                    objectName: "tipSuggestion_" + index
                    text: modelData.label
                    checkable: true
                    checked: modelData.selected
                    Material.background: modelData.selected ? AppTheme.primary : AppTheme.fieldFill
                    Material.foreground: modelData.selected ? AppTheme.textOnPrimary : AppTheme.textOnSurface
                    Accessible.name: text
                    onClicked: tip.chooseSuggestion(modelData.amount)
                }
            }
        }
        TextField {
            id: field
            objectName: "tipTarget"
            Layout.fillWidth: true
            placeholderText: tip.hint
            text: tip.text
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            validator: RegularExpressionValidator { regularExpression: /[0-9.,]*/ }
            Accessible.name: "Zielbetrag in EUR"
            onTextEdited: tip.text = text
        }
        Label {
            text: "Zielbetrag in EUR"
            font.pixelSize: 12
            color: AppTheme.mutedText
            visible: tip.errorText === ""
        }
        Label {
            objectName: "tipError"
            visible: tip.errorText !== ""
            text: tip.errorText
            color: AppTheme.error
            font.pixelSize: 12
        }
        RowLayout {
            Layout.fillWidth: true
            Label { text: "Trinkgeld"; Layout.fillWidth: true }
            Label {
                objectName: "tipAmount"
                text: tip.tipText
                font.bold: true
                color: tip.tip > 0 ? AppTheme.ink("#4CAF50") : AppTheme.textOnSurface
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "tipCancel"
            text: "Abbrechen"
            flat: true
            Accessible.name: text
            onClicked: dialog.finish(undefined)
        }
        Button {
            objectName: "tipNone"
            text: "Kein Trinkgeld"
            flat: true
            Accessible.name: text
            onClicked: dialog.finish(0)
        }
        Button {
            objectName: "tipConfirm"
            text: tip.confirmLabel
            enabled: tip.canConfirm
            flat: !enabled
            Material.background: AppTheme.primary
            Material.foreground: AppTheme.textOnPrimary
            Accessible.name: text
            onClicked: dialog.finish(tip.tip)
        }
    }
}
