import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// "/settings/zvt/<providerId>": the single commands of one ZVT terminal,
// the reprint of its last receipt and the log of this visit.
ScreenPage {
    id: page
    objectName: "zvtTerminalFunctionsScreen"
    title: functions.title
    screenState: functions

    ZvtTerminalFunctionsScreenState {
        id: functions
        providerId: page.route.arguments ? (page.route.arguments.providerId || "") : ""
    }

    focus: true
    Keys.onBackPressed: (event) => { event.accepted = true; functions.back() }
    Keys.onEscapePressed: (event) => { event.accepted = true; functions.back() }

    header: ToolBar {
        background: Rectangle {
            color: AppTheme.surface
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.divider }
        }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "zvtFunctionsBack"
                Accessible.name: "Zurück"
                contentItem: MaterialIcon { name: "arrow_back"; size: 22 }
                onClicked: functions.back()
            }
            Label {
                objectName: "zvtFunctionsTitle"
                text: functions.title
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
                Layout.fillWidth: true
                leftPadding: 8
            }
        }
    }

    component SectionTitle: Label {
        font.pixelSize: 14
        font.bold: true
        color: AppTheme.mutedText
        Layout.topMargin: 12
        Layout.leftMargin: 4
    }

    Flickable {
        id: list
        objectName: "zvtFunctionsList"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: list.width - 32
            spacing: 8

            // Card sales that wait for the waiter, also those whose table was
            // paid or closed meanwhile: the same choices as at the checkout.
            SectionTitle {
                objectName: "openCardSalesTitle"
                text: "Ungeklärte Kartenzahlungen"
                visible: functions.openCardSales.length > 0
            }
            Repeater {
                model: functions.openCardSales
                Rectangle {
                    id: saleRow
                    required property var modelData
                    required property int index
                    objectName: "openCardSale_" + index
                    Layout.fillWidth: true
                    implicitHeight: saleColumn.implicitHeight + 32
                    radius: AppTheme.cardRadius
                    color: AppTheme.card
                    border.color: AppTheme.error
                    ColumnLayout {
                        id: saleColumn
                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 8
                        Label {
                            text: saleRow.modelData.title
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                        }
                        Label {
                            objectName: "openSaleStatus_" + saleRow.index
                            text: saleRow.modelData.status
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        TextField {
                            id: saleReceipt
                            objectName: "openSaleReceipt_" + saleRow.index
                            Layout.fillWidth: true
                            visible: saleRow.modelData.unclear
                            placeholderText: "Beleg-Nr. vom Terminal"
                            inputMethodHints: Qt.ImhDigitsOnly
                            validator: IntValidator { bottom: 1; top: 9999 }
                            text: saleRow.modelData.receiptNumber
                            Accessible.role: Accessible.EditableText
                            Accessible.name: placeholderText
                        }
                        // The terminal named no amount: the slip's books the sale.
                        TextField {
                            id: saleSlipAmount
                            objectName: "openSaleSlipAmount_" + saleRow.index
                            Layout.fillWidth: true
                            visible: saleRow.modelData.amountUnread
                            placeholderText: "Betrag vom Terminal-Beleg"
                            inputMethodHints: Qt.ImhFormattedNumbersOnly
                            Accessible.role: Accessible.EditableText
                            Accessible.name: placeholderText
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            Button {
                                objectName: "openSaleBook_" + saleRow.index
                                text: saleRow.modelData.unclear ? "Mit Terminaldaten buchen" : "Erneut buchen"
                                highlighted: true
                                enabled: !functions.busy
                                Material.accent: AppTheme.buttonFill
                                Accessible.name: text
                                onClicked: functions.bookOpenSale(saleRow.modelData.key, saleReceipt.text,
                                                                  saleSlipAmount.visible ? saleSlipAmount.text : "")
                            }
                            Button {
                                objectName: "openSaleChargedLines_" + saleRow.index
                                visible: saleRow.modelData.chargedLines
                                text: "Belastete Positionen buchen"
                                enabled: !functions.busy
                                Accessible.name: text
                                onClicked: functions.bookOpenSaleChargedLines(saleRow.modelData.key)
                            }
                            Button {
                                objectName: "openSaleReverse_" + saleRow.index
                                visible: saleRow.modelData.canReverse
                                text: "Zahlung am Terminal stornieren"
                                flat: true
                                enabled: !functions.busy
                                Accessible.name: text
                                onClicked: functions.reverseOpenSale(saleRow.modelData.key, saleReceipt.text)
                            }
                            Button {
                                objectName: "openSaleNotCharged_" + saleRow.index
                                visible: saleRow.modelData.unclear
                                text: "Nicht belastet"
                                flat: true
                                enabled: !functions.busy
                                Accessible.name: text
                                onClicked: functions.markOpenSaleNotCharged(saleRow.modelData.key)
                            }
                        }
                    }
                }
            }

            Repeater {
                model: functions.sections
                ColumnLayout {
                    id: section
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 8
                    SectionTitle { text: section.modelData.title }
                    Repeater {
                        model: section.modelData.tiles
                        ItemDelegate {
                            id: tileItem
                            required property var modelData
                            objectName: "zvtTile_" + modelData.key
                            Layout.fillWidth: true
                            enabled: !functions.busy
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.title
                            Accessible.description: modelData.subtitle
                            padding: 16
                            background: Rectangle {
                                radius: AppTheme.cardRadius
                                color: tileItem.pressed ? AppTheme.fieldFill : AppTheme.card
                                border.color: AppTheme.cardBorder
                            }
                            contentItem: RowLayout {
                                spacing: 16
                                opacity: tileItem.enabled ? 1 : 0.5
                                MaterialIcon { name: tileItem.modelData.icon; size: 28 }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        text: tileItem.modelData.title
                                        font.pixelSize: 16
                                        font.weight: Font.DemiBold
                                        wrapMode: Text.Wrap
                                        Layout.fillWidth: true
                                    }
                                    Label {
                                        objectName: "zvtTileSubtitle_" + tileItem.modelData.key
                                        text: tileItem.modelData.subtitle
                                        font.pixelSize: 13
                                        color: AppTheme.mutedText
                                        wrapMode: Text.Wrap
                                        Layout.fillWidth: true
                                    }
                                }
                                MaterialIcon { name: "chevron_right"; size: 24; color: AppTheme.mutedText }
                            }
                            onClicked: functions.tap(modelData.key)
                        }
                    }
                }
            }

            SectionTitle {
                text: "Protokoll dieser Sitzung"
                visible: functions.log.length > 0
            }
            Repeater {
                model: functions.log
                RowLayout {
                    id: logRow
                    required property var modelData
                    objectName: "zvtLogRow"
                    Layout.fillWidth: true
                    spacing: 8
                    MaterialIcon {
                        name: logRow.modelData.ok ? "check_circle" : "error"
                        size: 18
                        color: logRow.modelData.ok ? "#4CAF50" : "#F44336"
                        Layout.alignment: Qt.AlignTop
                    }
                    Label {
                        text: logRow.modelData.text
                        font.family: AppTheme.monoFont
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }

    // While a command runs: everything dimmed and out of reach.
    Rectangle {
        objectName: "zvtBusyOverlay"
        anchors.fill: parent
        visible: functions.busy
        color: Qt.rgba(0, 0, 0, 0.38)
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onWheel: (wheel) => wheel.accepted = true }
        Rectangle {
            anchors.centerIn: parent
            width: busyRow.implicitWidth + 48
            height: busyRow.implicitHeight + 40
            radius: AppTheme.cardRadius
            color: AppTheme.card
            RowLayout {
                id: busyRow
                anchors.centerIn: parent
                spacing: 16
                BusyIndicator { running: functions.busy; Accessible.name: "Terminal-Kommando läuft ..." }
                Label { text: "Terminal-Kommando läuft ..."; font.pixelSize: 16 }
            }
        }
    }

    Dialog {
        id: amountDialog
        objectName: "zvtAmountDialog"
        title: functions.dialogTitle
        modal: true
        Overlay.modal: Rectangle { color: AppTheme.backdrop }
        anchors.centerIn: parent
        width: Math.min(page.width - 32, 420)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onOpened: { amountField.selectAll(); amountField.forceActiveFocus() }
        // Dismissed: no amount, nothing runs.
        onClosed: if (functions.dialog === "amount") functions.cancelDialog()

        ColumnLayout {
            width: parent.width
            spacing: 6
            Label { text: "Betrag in EUR"; font.pixelSize: 13; color: AppTheme.mutedText }
            TextField {
                id: amountField
                objectName: "zvtAmountField"
                Layout.fillWidth: true
                placeholderText: "z. B. 1,00"
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                Accessible.role: Accessible.EditableText
                Accessible.name: "Betrag in EUR"
                onAccepted: functions.submitAmount(text)
            }
            Label {
                objectName: "zvtAmountError"
                visible: text.length > 0
                text: functions.amountError
                color: AppTheme.error
                font.pixelSize: 12
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "zvtAmountCancel"
                text: "Abbrechen"
                flat: true
                Accessible.name: text
                onClicked: functions.cancelDialog()
            }
            Button {
                objectName: "zvtAmountStart"
                text: "Start"
                highlighted: true
                Material.accent: AppTheme.buttonFill
                Accessible.name: text
                onClicked: functions.submitAmount(amountField.text)
            }
        }
    }

    Dialog {
        id: confirmDialog
        objectName: "zvtConfirmDialog"
        title: functions.dialogTitle
        modal: true
        Overlay.modal: Rectangle { color: AppTheme.backdrop }
        anchors.centerIn: parent
        width: Math.min(page.width - 32, 480)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // Dismissed counts as no.
        onClosed: if (functions.dialog === "confirm") functions.cancelDialog()

        Label {
            objectName: "zvtConfirmText"
            width: parent.width
            text: functions.dialogText
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            Button {
                objectName: "zvtConfirmCancel"
                text: "Abbrechen"
                flat: true
                Accessible.name: text
                onClicked: functions.cancelDialog()
            }
            Button {
                objectName: "zvtConfirmStart"
                text: functions.confirmLabel
                highlighted: true
                Material.accent: AppTheme.buttonFill
                Accessible.name: text
                onClicked: functions.confirm()
            }
        }
    }

    Connections {
        target: functions
        function onDialogChanged() {
            if (functions.dialog !== "amount")
                amountDialog.close()
            else if (!amountDialog.visible) {
                amountField.text = "1,00"
                amountDialog.open()
            }
            if (functions.dialog === "confirm") confirmDialog.open(); else confirmDialog.close()
        }
    }
}
