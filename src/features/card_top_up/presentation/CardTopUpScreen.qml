import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// The customer-card sheet's content: scan or type a card, see its state and
// balance, top it up or let it pay. `redeemed` hands the card's code and the
// amount back to whoever opened the sheet.
Item {
    id: root
    objectName: "cardTopUpScreen"
    property string branchId
    // The checkout's amount due; below 0 when opened from elsewhere.
    property real amountDue: -1
    readonly property alias cardState: cardState
    readonly property alias cardLookup: lookupPart
    readonly property alias cardAction: actionPart
    signal closeRequested()
    signal redeemed(string voucherCode, real voucherAmount)

    CardTopUpScreenState {
        id: cardState
        branchId: root.branchId
        amountDue: root.amountDue
        onRedeemed: (code, amount) => root.redeemed(code, amount)
    }
    CardLookupPart { id: lookupPart; objectName: "cardLookup"; screen: cardState }
    CardTopUpActionPart { id: actionPart; objectName: "cardTopUpAction"; screen: cardState }
    Component.onDestruction: cardState.dispose()

    // Darker than Material's 800 in the light theme: it reads on the tinted boxes too.
    readonly property color green: AppTheme.dark ? "#81C784" : "#1B5E20"
    readonly property color orange: AppTheme.dark ? "#FFB74D" : "#E65100"
    readonly property color red: AppTheme.dark ? "#E57373" : "#C62828"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            width: 40; height: 4; radius: 2
            color: AppTheme.divider
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            Layout.topMargin: 8
            Label { text: "Kundenkarte"; font.pixelSize: 20; font.bold: true; Layout.fillWidth: true }
            ToolButton {
                objectName: "cardTopUpClose"
                Accessible.name: "Schließen"
                contentItem: MaterialIcon { name: "close"; size: 22 }
                onClicked: root.closeRequested()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppTheme.divider }

        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: body.implicitHeight + 32
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: body
                x: 16; y: 16
                width: scroller.width - 32
                spacing: 12

                // ---- scan or type ----
                Button {
                    objectName: "cardScanButton"
                    Layout.fillWidth: true
                    enabled: lookupPart.scanEnabled
                    Accessible.name: text
                    text: lookupPart.scanning ? "Karte scannen ..." : "Karte scannen (NFC)"
                    icon.source: ""
                    contentItem: RowLayout {
                        spacing: 8
                        Item { Layout.fillWidth: true }
                        BusyIndicator { visible: lookupPart.scanning; running: visible; implicitWidth: 20; implicitHeight: 20 }
                        MaterialIcon { visible: !lookupPart.scanning; name: "contactless"; size: 20; color: AppTheme.textOnSurface }
                        Label { text: lookupPart.scanning ? "Karte scannen ..." : "Karte scannen (NFC)" }
                        Item { Layout.fillWidth: true }
                    }
                    onClicked: lookupPart.scan()
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppTheme.divider }
                    Label { text: "oder manuell"; color: AppTheme.mutedText; font.pixelSize: 13 }
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppTheme.divider }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    TextField {
                        objectName: "cardNumberField"
                        Layout.fillWidth: true
                        placeholderText: "Kartennr. / Personalnr."
                        Accessible.name: "Kartennr. / Personalnr."
                        inputMethodHints: Qt.ImhDigitsOnly
                        text: lookupPart.cardNumberInput
                        onTextEdited: lookupPart.cardNumberInput = text
                        onAccepted: lookupPart.lookup()
                    }
                    RoundButton {
                        objectName: "cardLookupButton"
                        enabled: !lookupPart.lookingUp
                        Accessible.name: "Karte suchen"
                        contentItem: Item {
                            implicitWidth: 24; implicitHeight: 24
                            BusyIndicator { anchors.fill: parent; visible: lookupPart.lookingUp; running: visible }
                            MaterialIcon { anchors.centerIn: parent; visible: !lookupPart.lookingUp; name: "search"; size: 22 }
                        }
                        onClicked: lookupPart.lookup()
                    }
                }

                // ---- the card ----
                Rectangle {
                    objectName: "cardStatusBox"
                    visible: lookupPart.hasCard
                    Layout.fillWidth: true
                    implicitHeight: statusColumn.implicitHeight + 24
                    radius: 8
                    readonly property color tone: lookupPart.statusKind === "blocked" ? root.red
                                                : lookupPart.statusKind === "new" ? root.orange : root.green
                    color: Qt.rgba(tone.r, tone.g, tone.b, 0.12)
                    border.color: tone
                    ColumnLayout {
                        id: statusColumn
                        x: 12; y: 12
                        width: parent.width - 24
                        spacing: 4
                        Label {
                            objectName: "cardStatusTitle"
                            text: lookupPart.statusTitle
                            font.bold: true
                            color: parent.parent.tone
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        Label { text: "Kartennr.: " + lookupPart.cardNumber }
                        Label { visible: lookupPart.customerName.length > 0; text: "Name: " + lookupPart.customerName }
                        RowLayout {
                            visible: lookupPart.known
                            spacing: 12
                            Label {
                                objectName: "cardBalance"
                                text: "Guthaben: " + lookupPart.balanceText
                                font.bold: true
                                color: lookupPart.balance > 0 ? root.green : AppTheme.mutedText
                            }
                            Rectangle {
                                objectName: "guestTypeBadge"
                                radius: 10
                                implicitWidth: badge.implicitWidth + 16
                                implicitHeight: badge.implicitHeight + 6
                                color: AppTheme.readable(lookupPart.internalGuest ? "#1E88E5" : "#757575", "white")
                                Label { id: badge; anchors.centerIn: parent; text: lookupPart.badgeText; color: "white"; font.pixelSize: 12 }
                            }
                        }
                    }
                }

                Rectangle {
                    objectName: "cardErrorBox"
                    visible: cardState.errorText.length > 0
                    Layout.fillWidth: true
                    implicitHeight: errorLabel.implicitHeight + 20
                    radius: 8
                    color: Qt.rgba(0.9, 0.2, 0.2, 0.12)
                    border.color: root.red
                    Label {
                        id: errorLabel
                        x: 10; y: 10; width: parent.width - 20
                        text: cardState.errorText
                        color: root.red
                        wrapMode: Text.Wrap
                    }
                }
                Rectangle {
                    objectName: "cardSuccessBox"
                    visible: cardState.successText.length > 0
                    Layout.fillWidth: true
                    implicitHeight: successLabel.implicitHeight + 20
                    radius: 8
                    color: Qt.rgba(0.2, 0.6, 0.2, 0.12)
                    border.color: root.green
                    Label {
                        id: successLabel
                        x: 10; y: 10; width: parent.width - 20
                        text: cardState.successText
                        color: root.green
                        wrapMode: Text.Wrap
                    }
                }

                // ---- top up or pay ----
                ColumnLayout {
                    visible: actionPart.shown
                    Layout.fillWidth: true
                    spacing: 12
                    RowLayout {
                        visible: lookupPart.known
                        spacing: 0
                        Button {
                            objectName: "actionTopUp"
                            text: "Aufladen"
                            Accessible.name: text
                            checkable: true
                            highlighted: checked
                            Material.accent: "#0D47A1"
                            checked: actionPart.action === "topUp"
                            onClicked: actionPart.action = "topUp"
                        }
                        Button {
                            objectName: "actionRedeem"
                            text: "Mit Karte zahlen"
                            Accessible.name: text
                            checkable: true
                            highlighted: checked
                            Material.accent: "#0D47A1"
                            checked: actionPart.action === "redeem"
                            onClicked: actionPart.action = "redeem"
                        }
                    }
                    Label { visible: actionPart.action === "topUp"; text: "Gastart"; font.bold: true }
                    RowLayout {
                        visible: actionPart.action === "topUp"
                        spacing: 0
                        Button {
                            objectName: "guestStandard"
                            text: "Normal"
                            Accessible.name: text
                            checkable: true
                            highlighted: checked
                            Material.accent: "#0D47A1"
                            checked: actionPart.guestType !== "internal"
                            onClicked: actionPart.guestType = "standard"
                        }
                        Button {
                            objectName: "guestInternal"
                            text: actionPart.internalGuestLabel
                            Accessible.name: text
                            checkable: true
                            highlighted: checked
                            Material.accent: "#0D47A1"
                            checked: actionPart.guestType === "internal"
                            onClicked: actionPart.guestType = "internal"
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        TextField {
                            objectName: "cardAmountField"
                            Layout.fillWidth: true
                            placeholderText: actionPart.amountLabel
                            Accessible.name: actionPart.amountLabel
                            inputMethodHints: Qt.ImhFormattedNumbersOnly
                            text: actionPart.amountInput
                            onTextEdited: actionPart.amountInput = text
                        }
                        Label { text: "EUR"; color: AppTheme.mutedText }
                    }
                    Label {
                        objectName: "creditPreview"
                        visible: text.length > 0
                        text: actionPart.creditPreview
                        color: root.green
                    }
                    BusyIndicator {
                        visible: actionPart.action === "topUp" && actionPart.loadingMethods
                        running: visible
                    }
                    ComboBox {
                        objectName: "paymentMethodBox"
                        visible: actionPart.action === "topUp" && !actionPart.loadingMethods
                        Layout.fillWidth: true
                        Accessible.name: "Zahlungsart"
                        model: actionPart.paymentMethodNames
                        currentIndex: actionPart.selectedMethodIndex
                        displayText: currentIndex < 0 ? "Zahlungsart" : currentText
                        onActivated: (index) => actionPart.selectedMethodIndex = index
                    }
                    Label {
                        objectName: "topUpCardNote"
                        visible: actionPart.action === "topUp" && text.length > 0
                        text: actionPart.cardNote
                        color: AppTheme.mutedText
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Button {
                        objectName: "cardActionButton"
                        Layout.fillWidth: true
                        enabled: !cardState.busy
                        text: actionPart.buttonText
                        Accessible.name: text
                        highlighted: true
                        Material.accent: actionPart.action === "topUp" ? "#2E7D32" : AppTheme.primary
                        onClicked: actionPart.run()
                    }
                }
            }
        }
    }
}
