import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// The voucher section (opened by the "Gutschein" chip): the code field with
// "Prüfen", the NFC card button and "Karte aufladen" when the company has
// customer cards, the branch's quick vouchers, and the applied voucher with
// its balance and what remains of it.
Rectangle {
    id: section
    objectName: "voucherSection"
    property CheckoutVouchersPart vouchers: null
    visible: vouchers ? vouchers.visible : false
    implicitHeight: visible ? content.implicitHeight + 24 : 0
    radius: 8
    color: "transparent"
    border.color: AppTheme.cardBorder

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        Label { text: "Gutschein"; font.bold: true; Layout.fillWidth: true }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 2
                TextField {
                    id: codeField
                    objectName: "voucherCodeField"
                    Layout.fillWidth: true
                    placeholderText: "Code eingeben"
                    text: section.vouchers ? section.vouchers.codeText : ""
                    inputMethodHints: Qt.ImhPreferUppercase | Qt.ImhNoPredictiveText
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Code eingeben"
                    onTextEdited: section.vouchers.codeText = text
                    onAccepted: if (!section.vouchers.isValidating) section.vouchers.validate()
                }
                Label {
                    objectName: "voucherError"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: section.vouchers ? section.vouchers.errorText : ""
                    color: AppTheme.error
                    font.pixelSize: 12
                    wrapMode: Text.WordWrap
                }
            }
            RoundButton {
                objectName: "voucherNfcButton"
                Layout.alignment: Qt.AlignTop
                visible: section.vouchers ? section.vouchers.cardsEnabled : false
                enabled: section.vouchers ? !section.vouchers.isValidating : false
                flat: true
                Accessible.role: Accessible.Button
                Accessible.name: "Karte scannen (NFC)"
                ToolTip.visible: hovered
                ToolTip.text: "Karte scannen (NFC)"
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    MaterialIcon {
                        anchors.centerIn: parent
                        visible: section.vouchers ? !section.vouchers.isValidating : true
                        name: "contactless"
                        size: 22
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 22; height: 22
                        visible: section.vouchers ? section.vouchers.isValidating : false
                        running: visible
                    }
                }
                background: Rectangle {
                    radius: width / 2
                    color: "transparent"
                    border.color: AppTheme.cardBorder
                }
                onClicked: section.vouchers.scanNfc()
            }
            Button {
                objectName: "voucherCheckButton"
                Layout.alignment: Qt.AlignTop
                text: "Prüfen"
                highlighted: true
                Material.accent: AppTheme.buttonFill
                enabled: section.vouchers ? !section.vouchers.isValidating : false
                Accessible.name: text
                onClicked: section.vouchers.validate()
            }
        }

        Button {
            objectName: "voucherCardTopUpButton"
            Layout.alignment: Qt.AlignRight
            visible: section.vouchers ? section.vouchers.cardsEnabled : false
            enabled: section.vouchers ? !section.vouchers.isValidating : false
            flat: true
            text: "Karte aufladen"
            Accessible.name: text
            contentItem: Row {
                spacing: 6
                MaterialIcon { name: "add_card"; size: 20; anchors.verticalCenter: parent.verticalCenter }
                Label { text: "Karte aufladen"; anchors.verticalCenter: parent.verticalCenter }
            }
            onClicked: cardSheet.open()
        }

        Flow {
            Layout.fillWidth: true
            spacing: 8
            visible: quickRepeater.count > 0
            Repeater {
                id: quickRepeater
                model: section.vouchers ? section.vouchers.quickVouchers : []
                delegate: PaymentChip {
                    required property var modelData
                    objectName: "quickVoucher:" + modelData.code
                    label: modelData.label
                    iconName: "local_activity"
                    enabled: section.vouchers ? !section.vouchers.isValidating : false
                    onClicked: section.vouchers.applyQuick(modelData.code)
                }
            }
        }

        // The applied voucher.
        Rectangle {
            objectName: "voucherApplied"
            Layout.fillWidth: true
            visible: section.vouchers ? section.vouchers.applied : false
            implicitHeight: visible ? applied.implicitHeight + 16 : 0
            radius: 8
            color: AppTheme.dark ? "#1B3A24" : "#E8F5E9"
            border.color: AppTheme.dark ? "#66BB6A" : "#A5D6A7"
            ColumnLayout {
                id: applied
                anchors.fill: parent
                anchors.margins: 8
                spacing: 2
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        objectName: "voucherAppliedCode"
                        Layout.fillWidth: true
                        text: section.vouchers ? section.vouchers.codeLine : ""
                        font.bold: true
                        elide: Text.ElideRight
                    }
                    Button {
                        objectName: "voucherRemoveButton"
                        text: "Entfernen"
                        flat: true
                        Accessible.name: text
                        onClicked: section.vouchers.clear()
                    }
                }
                Label {
                    objectName: "voucherBalance"
                    visible: text.length > 0
                    text: section.vouchers ? section.vouchers.balanceText : ""
                }
                Label {
                    objectName: "voucherRedeemable"
                    text: section.vouchers ? section.vouchers.redeemableText : ""
                    font.bold: true
                }
                Label {
                    objectName: "voucherRemainingAfter"
                    visible: text.length > 0
                    text: section.vouchers ? section.vouchers.remainingAfterText : ""
                    color: AppTheme.mutedText
                }
            }
        }
    }

    // The customer-card sheet; a card chosen to pay comes back as its code.
    CardTopUpSheet {
        id: cardSheet
        branchId: section.vouchers ? section.vouchers.branchId : ""
        amountDue: section.vouchers ? section.vouchers.amountDue : -1
        onResultChosen: (result) => section.vouchers.cardSheetClosed(result)
    }
}
