import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// The dialogs of the invoice history: cancel with a reason, change of the
// payment method, restore, and the share choice of the receipt link. Every
// way of closing a dialog other than its confirm button sends nothing.
Item {
    id: dialogs
    required property InvoiceDetailPart invoice
    property alias cancelDialog: cancelDialog
    property alias changeDialog: changeDialog
    property alias restoreDialog: restoreDialog
    property alias shareDialog: shareDialog

    Connections {
        target: dialogs.invoice
        function onCancelDialogRequested(question) {
            cancelDialog.question = question
            cancelDialog.selectedReason = ""
            reasonField.text = ""
            cancelDialog.open()
        }
        function onChangePaymentDialogRequested(invoiceText, current, methods, currentIndex) {
            changeDialog.invoiceText = invoiceText
            changeDialog.current = current
            methodBox.model = methods
            methodBox.currentIndex = currentIndex
            changeDialog.open()
        }
        function onRestoreDialogRequested(question) {
            restoreDialog.question = question
            restoreDialog.open()
        }
        function onShareDialogRequested(message) {
            shareDialog.message = message
            shareDialog.open()
        }
    }

    Dialog {
        id: cancelDialog
        objectName: "ordersCancelDialog"
        property string question
        property string selectedReason
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 32 : 480, 480)
        title: "Rechnung stornieren"
        modal: true
        Overlay.modal: Rectangle { color: AppTheme.backdrop }
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        ScrollView {
            anchors.fill: parent
            implicitHeight: Math.min(cancelContent.implicitHeight, 420)
            contentWidth: availableWidth
            ColumnLayout {
                id: cancelContent
                width: parent.width
                spacing: 8
                Label { objectName: "ordersCancelQuestion"; text: cancelDialog.question; wrapMode: Text.Wrap; Layout.fillWidth: true }
                Label { text: "Grund wählen:"; font.bold: true }
                Repeater {
                    model: ["Gast hat storniert", "Falsche Bestellung", "Küchenfehler", "Andere Gründe"]
                    delegate: Button {
                        required property string modelData
                        required property int index
                        objectName: "ordersCancelReason" + index
                        Layout.fillWidth: true
                        text: modelData
                        Accessible.name: text
                        highlighted: cancelDialog.selectedReason === modelData
                        Material.accent: AppTheme.buttonFill
                        flat: !highlighted
                        background: Rectangle {
                            radius: 4
                            color: parent.highlighted ? Material.accentColor : "transparent"
                            border.color: AppTheme.divider
                        }
                        onClicked: {
                            reasonField.text = modelData
                            cancelDialog.selectedReason = modelData
                        }
                    }
                }
                TextArea {
                    id: reasonField
                    objectName: "ordersCancelReasonField"
                    Layout.fillWidth: true
                    Layout.maximumHeight: 2 * font.pixelSize * 1.6 + topPadding + bottomPadding
                    placeholderText: "Oder eigenen Grund eingeben"
                    wrapMode: TextEdit.Wrap
                    Accessible.name: "Oder eigenen Grund eingeben"
                    onTextChanged: if (text !== "" && text !== cancelDialog.selectedReason) cancelDialog.selectedReason = ""
                }
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "ordersCancelAbort"
                text: "Abbrechen"
                flat: true
                Accessible.name: text
                onClicked: cancelDialog.close()
            }
            Button {
                objectName: "ordersCancelConfirm"
                text: "Stornieren"
                // An empty reason would cancel nothing: the button waits for one.
                enabled: reasonField.text !== ""
                // In the dark dialog the raised button is a lighter grey (#575757) than the surfaces ink() reads on.
                Material.foreground: AppTheme.dark ? AppTheme.readable("#E53935", "#575757") : AppTheme.ink("#E53935")
                Accessible.name: text
                onClicked: {
                    const reason = reasonField.text
                    cancelDialog.close()
                    dialogs.invoice.confirmCancel(reason)
                }
            }
        }
    }

    Dialog {
        id: changeDialog
        objectName: "ordersChangeDialog"
        property string invoiceText
        property string current
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 32 : 440, 440)
        title: "Zahlungsart ändern"
        modal: true
        Overlay.modal: Rectangle { color: AppTheme.backdrop }
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        ColumnLayout {
            width: parent.width
            spacing: 10
            Label { text: changeDialog.invoiceText; font.bold: true }
            Label { objectName: "ordersChangeCurrent"; text: "Aktuelle Zahlungsart: " + changeDialog.current }
            Label { text: "Neue Zahlungsart"; color: AppTheme.mutedText }
            ComboBox {
                id: methodBox
                objectName: "ordersChangeMethod"
                Layout.fillWidth: true
                Accessible.name: "Neue Zahlungsart"
                displayText: currentIndex < 0 ? "" : currentText
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "ordersChangeAbort"
                text: "Abbrechen"
                flat: true
                Accessible.name: text
                onClicked: changeDialog.close()
            }
            Button {
                objectName: "ordersChangeConfirm"
                text: "Ändern"
                Accessible.name: text
                onClicked: {
                    const name = methodBox.currentIndex < 0 ? "" : methodBox.currentText
                    changeDialog.close()
                    dialogs.invoice.confirmChangePayment(name)
                }
            }
        }
    }

    Dialog {
        id: restoreDialog
        objectName: "ordersRestoreDialog"
        property string question
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 32 : 440, 440)
        title: "Rechnung wiederherstellen"
        modal: true
        Overlay.modal: Rectangle { color: AppTheme.backdrop }
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        Label { width: parent.width; text: restoreDialog.question; wrapMode: Text.Wrap }
        footer: DialogButtonBox {
            Button {
                objectName: "ordersRestoreAbort"
                text: "Abbrechen"
                flat: true
                Accessible.name: text
                onClicked: restoreDialog.close()
            }
            Button {
                objectName: "ordersRestoreConfirm"
                text: "Wiederherstellen"
                Material.foreground: "#FB8C00"
                Accessible.name: text
                onClicked: {
                    restoreDialog.close()
                    dialogs.invoice.confirmRestore()
                }
            }
        }
    }

    Dialog {
        id: shareDialog
        objectName: "ordersShareDialog"
        property string message
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 32 : 480, 480)
        title: "Digitale Rechnung teilen"
        modal: true
        Overlay.modal: Rectangle { color: AppTheme.backdrop }
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        Label { width: parent.width; text: shareDialog.message; wrapMode: Text.WrapAnywhere }
        footer: DialogButtonBox {
            Button {
                objectName: "ordersShareCopy"
                text: "Link kopieren"
                Accessible.name: text
                onClicked: { shareDialog.close(); dialogs.invoice.shareVia("copy") }
            }
            Button {
                objectName: "ordersShareMail"
                text: "E-Mail"
                Accessible.name: text
                onClicked: { shareDialog.close(); dialogs.invoice.shareVia("email") }
            }
            Button {
                objectName: "ordersShareClose"
                text: "Schließen"
                flat: true
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: shareDialog.close()
            }
        }
    }
}
