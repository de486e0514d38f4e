import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// The "Zahlungen" tab: the active card-payment providers with their tests,
// and the terminal of each card payment method on this device. It loads
// each time the tab is opened.
ScrollView {
    id: tab
    required property PaymentSettingsState payment
    property bool current: false
    objectName: "paymentSettingsTab"
    contentWidth: availableWidth
    clip: true

    onCurrentChanged: if (current) payment.refresh()
    Component.onCompleted: if (current) payment.refresh()

    ColumnLayout {
        width: Math.min(tab.availableWidth - 32, 760)
        x: (tab.availableWidth - width) / 2
        spacing: 16

        Item { implicitHeight: 0 }

        BusyIndicator {
            objectName: "paymentLoading"
            Layout.alignment: Qt.AlignHCenter
            visible: tab.payment.status === PaymentSettingsState.Loading
            running: visible
        }

        SettingsInfoTile {
            objectName: "noPaymentProvider"
            visible: tab.payment.status === PaymentSettingsState.None
            tone: "#FFC107"
            iconName: "info"
            title: "Keine Zahlungsart freigegeben"
            message: "Zahlungsarten müssen im Web-Admin Panel konfiguriert und aktiviert werden, bevor sie in der POS-App verwendet werden können."
        }

        SettingsCard {
            objectName: "vivaCard"
            visible: tab.payment.status === PaymentSettingsState.Ready && tab.payment.vivaVisible
            iconName: "contactless"
            title: "Viva.com"
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: vivaTable.implicitHeight
                radius: 8
                color: "transparent"
                border.color: AppTheme.divider
                ColumnLayout {
                    id: vivaTable
                    anchors { left: parent.left; right: parent.right }
                    spacing: 0
                    Repeater {
                        model: tab.payment.vivaRows
                        ColumnLayout {
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            spacing: 0
                            Rectangle { visible: index > 0; Layout.fillWidth: true; implicitHeight: 1; color: AppTheme.divider }
                            RowLayout {
                                Layout.fillWidth: true
                                Layout.margins: 10
                                Label { text: modelData.label; Layout.preferredWidth: 110; color: AppTheme.mutedText }
                                Label { text: modelData.value; Layout.fillWidth: true; elide: Text.ElideRight }
                            }
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Button {
                    objectName: "vivaTest"
                    Layout.fillWidth: true
                    text: "Test 1,00 €"
                    Accessible.name: text
                    highlighted: true
                    Material.accent: AppTheme.buttonFill
                    onClicked: tab.payment.runVivaTest(false)
                }
                Button {
                    objectName: "vivaTapToPayTest"
                    Layout.fillWidth: true
                    text: "Tap to Pay"
                    Accessible.name: text
                    enabled: tab.payment.vivaTapToPay
                    onClicked: tab.payment.runVivaTest(true)
                }
            }
            RowLayout {
                spacing: 8
                MaterialIcon { name: "check_circle"; size: 18; color: "#4CAF50" }
                Label { text: "Viva.com ist verbunden und einsatzbereit."; color: "#4CAF50" }
            }
        }

        SettingsCard {
            objectName: "zvtCard"
            visible: tab.payment.status === PaymentSettingsState.Ready && tab.payment.zvtRows.length > 0
            iconName: "point_of_sale"
            title: "ZVT Terminal"
            Repeater {
                model: tab.payment.zvtRows
                Rectangle {
                    required property var modelData
                    objectName: "zvtRow_" + modelData.id
                    Layout.fillWidth: true
                    implicitHeight: zvtRow.implicitHeight + 24
                    radius: 8
                    color: "transparent"
                    border.color: AppTheme.divider
                    RowLayout {
                        id: zvtRow
                        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 12 }
                        spacing: 12
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label { text: modelData.name; font.weight: Font.DemiBold; Layout.fillWidth: true; elide: Text.ElideRight }
                            Label { text: modelData.address; font.pixelSize: 12; color: AppTheme.mutedText; font.family: AppTheme.monoFont }
                        }
                        Rectangle {
                            implicitWidth: chip.implicitWidth + 20
                            implicitHeight: chip.implicitHeight + 8
                            radius: height / 2
                            color: "#1A4CAF50"
                            border.color: "#4CAF50"
                            Label { id: chip; anchors.centerIn: parent; text: "aktiv"; color: AppTheme.dark ? "#A5D6A7" : "#2E7D32"; font.pixelSize: 12 }
                        }
                        Button {
                            objectName: "zvtFunctions_" + modelData.id
                            text: "Funktionen"
                            Accessible.name: "Funktionen " + modelData.name
                            flat: true
                            onClicked: tab.payment.openFunctions(modelData.id)
                        }
                        Button {
                            objectName: "zvtTest_" + modelData.id
                            text: "Test"
                            Accessible.name: "Test " + modelData.name
                            highlighted: true
                            Material.accent: AppTheme.buttonFill
                            enabled: !modelData.testRunning
                            onClicked: tab.payment.runZvtTest(modelData.id)
                        }
                    }
                }
            }
        }

        SettingsCard {
            objectName: "terminalMappingCard"
            visible: tab.payment.status === PaymentSettingsState.Ready && tab.payment.mappingVisible
            iconName: "link"
            title: "Terminal-Zuordnung"
            Label {
                text: "Lege pro Kartenzahlart fest, welches Terminal diese Kasse verwendet. Die Zuordnung gilt nur auf diesem Gerät."
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: AppTheme.mutedText
            }
            Repeater {
                model: tab.payment.mappingRows
                RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 12
                    Label { text: modelData.name; Layout.preferredWidth: 160; elide: Text.ElideRight }
                    ComboBox {
                        objectName: "terminalChoice_" + modelData.methodId
                        Layout.fillWidth: true
                        Accessible.name: "Terminal für " + modelData.name
                        model: tab.payment.terminalChoices
                        currentIndex: modelData.selected
                        onActivated: (index) => tab.payment.chooseTerminal(modelData.methodId, index)
                    }
                }
            }
        }

        SettingsCard {
            objectName: "sumUpCard"
            visible: tab.payment.status === PaymentSettingsState.Ready && tab.payment.sumUpVisible
            iconName: "credit_card"
            title: "SumUp Integration"
            RowLayout {
                spacing: 8
                MaterialIcon {
                    name: tab.payment.sumUpLoggedIn ? "check_circle" : "error"
                    size: 20
                    color: tab.payment.sumUpLoggedIn ? "#43A047" : "#FB8C00"
                }
                Label { objectName: "sumUpState"; text: tab.payment.sumUpLoggedIn ? "Angemeldet" : "Nicht angemeldet" }
            }
            Button {
                objectName: "sumUpSignInOut"
                Layout.fillWidth: true
                text: tab.payment.sumUpLoggedIn ? "Abmelden" : "Bei SumUp anmelden"
                Accessible.name: text
                flat: tab.payment.sumUpLoggedIn
                highlighted: !tab.payment.sumUpLoggedIn
                Material.accent: AppTheme.buttonFill
                onClicked: tab.payment.sumUpLoggedIn ? tab.payment.sumUpLogout() : tab.payment.sumUpLogin()
            }
        }

        Item { implicitHeight: 8 }
    }
}
