import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// The "Drucker" tab: printer source, local printer, cash drawer and tests.
ScrollView {
    id: tab
    required property PrinterSettingsState printer
    objectName: "printerSettingsTab"
    contentWidth: availableWidth
    clip: true

    // The cards beside the settings, each over the tab.
    readonly property BackendPrinterPart backendBox: BackendPrinterPart { objectName: "printerBackendBox"; printer: tab.printer }
    readonly property QueuePrinterPart queueCard: QueuePrinterPart { objectName: "printerQueueCard"; printer: tab.printer }
    readonly property BluetoothPrinterPart bluetoothCard: BluetoothPrinterPart { objectName: "printerBluetoothCard"; printer: tab.printer }

    readonly property var connectionTypes: [
        { value: "network", label: "LAN / Netzwerk (Epson)" },
        { value: "usb", label: "USB" },
        { value: "bluetooth", label: "Bluetooth (Epson)" }
    ]

    component BusyButton: Button {
        property bool busy: false
        property string busyText
        property string idleText
        text: busy ? busyText : idleText
        Accessible.name: idleText
        enabled: !busy
        icon.source: ""
        BusyIndicator { anchors.verticalCenter: parent.verticalCenter; anchors.left: parent.left; anchors.leftMargin: 6; width: 20; height: 20; running: parent.busy; visible: parent.busy }
    }

    ColumnLayout {
        width: Math.min(tab.availableWidth - 32, 760)
        x: (tab.availableWidth - width) / 2
        spacing: 16

        Item { implicitHeight: 0 }

        SettingsCard {
            objectName: "printerSourceCard"
            iconName: "print"
            title: "Druckerquelle"

            Switch {
                objectName: "useBackendSwitch"
                Layout.fillWidth: true
                text: "Drucker aus Standort verwenden"
                Accessible.name: text
                checked: tab.printer.useBackend
                onToggled: tab.printer.setUseBackend(checked)
            }
            Label {
                text: "Standard: Backend-Drucker aus dem ausgewählten Standort verwenden"
                font.pixelSize: 12
                color: AppTheme.mutedText
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
            }

            // The branch's printer.
            ColumnLayout {
                Layout.fillWidth: true
                visible: tab.printer.useBackend
                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    visible: tab.backendBox.status === BackendPrinterPart.Loading
                    running: visible
                }
                SettingsInfoTile {
                    objectName: "backendNotice"
                    visible: tab.backendBox.status === BackendPrinterPart.NoBranch
                             || tab.backendBox.status === BackendPrinterPart.Error
                             || tab.backendBox.status === BackendPrinterPart.NoPrinter
                    tone: tab.backendBox.status === BackendPrinterPart.Error ? "#F44336" : "#FF9800"
                    iconName: tab.backendBox.status === BackendPrinterPart.Error ? "error" : "info"
                    title: tab.backendBox.status === BackendPrinterPart.NoBranch ? "Kein Standort ausgewählt"
                         : tab.backendBox.status === BackendPrinterPart.Error ? "Standort-Daten konnten nicht geladen werden"
                         : "Im Standort ist kein Drucker hinterlegt"
                    message: tab.backendBox.status === BackendPrinterPart.NoBranch
                             ? "Bitte zuerst einen Standort wählen, damit die Backend-Drucker-Konfiguration geladen werden kann."
                             : tab.backendBox.status === BackendPrinterPart.Error ? tab.backendBox.error
                             : "Bitte im Backoffice einen Default-Drucker für diesen Standort zuweisen."
                }
                Rectangle {
                    objectName: "backendPrinterBox"
                    visible: tab.backendBox.status === BackendPrinterPart.Data
                    Layout.fillWidth: true
                    implicitHeight: box.implicitHeight + 24
                    radius: 8
                    color: "transparent"
                    border.color: AppTheme.divider
                    ColumnLayout {
                        id: box
                        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
                        spacing: 0
                        Label { text: tab.backendBox.heading; font.bold: true; bottomPadding: 6 }
                        Repeater {
                            model: tab.backendBox.rows
                            RowLayout {
                                required property var modelData
                                spacing: 0
                                Label { text: modelData.label; Layout.preferredWidth: 96; font.pixelSize: 13; color: AppTheme.mutedText; topPadding: 2; bottomPadding: 2 }
                                Label { text: modelData.value; font.pixelSize: 13; font.family: AppTheme.monoFont; Layout.fillWidth: true; elide: Text.ElideRight }
                            }
                        }
                        BusyButton {
                            objectName: "backendTestPrint"
                            Layout.alignment: Qt.AlignRight
                            idleText: "Test-Druck"
                            busyText: "Drucke…"
                            busy: tab.printer.testPrintRunning
                            onClicked: tab.printer.testBackendPrinter()
                        }
                    }
                }
            }

            // The device's own printer.
            ColumnLayout {
                Layout.fillWidth: true
                visible: !tab.printer.useBackend
                spacing: 8
                Label { text: "Lokale Druckart"; font.pixelSize: 12; color: AppTheme.mutedText }
                ComboBox {
                    objectName: "connectionTypeChoice"
                    Layout.fillWidth: true
                    Accessible.name: "Lokale Druckart"
                    textRole: "label"
                    valueRole: "value"
                    model: tab.connectionTypes
                    currentIndex: indexOfValue(tab.printer.connectionType)
                    displayText: currentIndex < 0 ? tab.printer.connectionType : currentText
                    onActivated: tab.printer.setConnectionType(currentValue)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: ["network", "usb", "bluetooth"].indexOf(tab.printer.connectionType) >= 0
                    Label { text: "Drucker-Modell (Bonbreite)"; font.pixelSize: 12; color: AppTheme.mutedText }
                    ComboBox {
                        objectName: "modelChoice"
                        Layout.fillWidth: true
                        Accessible.name: "Drucker-Modell (Bonbreite)"
                        model: tab.printer.modelLabels
                        currentIndex: tab.printer.modelIndex
                        onActivated: (index) => tab.printer.setModelIndex(index)
                    }
                    Label {
                        text: "TM-M30 / 80mm Drucker: 48 Zeichen • TM-M20II / TM-T88VII: 42 Zeichen"
                        font.pixelSize: 12
                        color: AppTheme.mutedText
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                    }
                    // Where the model applies: a branch printer, when the
                    // branch has one, takes the receipts in its own model.
                    Label {
                        objectName: "modelScope"
                        text: tab.printer.connectionType === "usb"
                              ? "Gilt für den USB-Drucker. Nur den Bon nach dem Bezahlen druckt er im Modell des Standort-Druckers, wenn der Standort einen hat."
                              : tab.printer.connectionType === "network"
                                ? "Gilt für diesen LAN-Drucker. Hat der Standort einen eigenen Drucker, gehen die Rechnungen an ihn, in seinem Modell."
                                : "Über Bluetooth druckt die Kasse keine Rechnungen: Sie gehen an den Drucker des Standorts, in seinem Modell."
                        font.pixelSize: 12
                        color: AppTheme.mutedText
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                    }
                }
                Switch {
                    objectName: "kitchenBarSwitch"
                    Layout.fillWidth: true
                    text: "Lokaler Drucker druckt auch Küche & Theke"
                    Accessible.name: text
                    checked: tab.printer.handlesKitchenBar
                    onToggled: tab.printer.setHandlesKitchenBar(checked)
                }
                Label {
                    text: "Aus: nur Rechnungen • Küchen-/Thekenbons gehen an die Backend-Netzwerkdrucker"
                    font.pixelSize: 12
                    color: AppTheme.mutedText
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppTheme.divider }
                Switch {
                    objectName: "drawerSwitch"
                    Layout.fillWidth: true
                    text: "Kassenlade aktivieren"
                    Accessible.name: text
                    checked: tab.printer.drawerEnabled
                    onToggled: tab.printer.setDrawerEnabled(checked)
                }
                Label {
                    text: "Sendet bei Barzahlung ein ESC/POS Drawer-Kick-Signal an den Drucker.\nKassenlade muss am DK-Anschluss (RJ11) angeschlossen sein."
                    font.pixelSize: 12
                    color: AppTheme.mutedText
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: tab.printer.drawerEnabled
                    RowLayout {
                        spacing: 12
                        Label { text: "Drawer-Pin:" }
                        Repeater {
                            model: ["Pin 2", "Pin 5"]
                            Button {
                                required property string modelData
                                required property int index
                                objectName: "drawerPin" + index
                                text: modelData
                                Accessible.name: modelData
                                checkable: true
                                checked: tab.printer.drawerPin === index
                                highlighted: checked
                                Material.accent: AppTheme.buttonFill
                                onClicked: tab.printer.setDrawerPin(index)
                            }
                        }
                    }
                    Button {
                        objectName: "drawerTest"
                        Layout.fillWidth: true
                        text: "Kassenlade testen"
                        Accessible.name: text
                        onClicked: tab.printer.testDrawer()
                    }
                }
            }
        }

        // "Netzwerk-Drucker"
        SettingsCard {
            objectName: "networkPrinterCard"
            visible: !tab.printer.useBackend && tab.printer.connectionType === "network"
            iconName: "lan"
            title: "Netzwerk-Drucker"
            TextField {
                objectName: "printerAddressField"
                Layout.fillWidth: true
                placeholderText: "Drucker-IP aus Backend oder lokal eingeben"
                Accessible.name: "Drucker IP-Adresse"
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                text: tab.printer.address
                onTextEdited: tab.printer.address = text
            }
            TextField {
                objectName: "printerPortField"
                Layout.fillWidth: true
                placeholderText: "9100"
                Accessible.name: "Port"
                inputMethodHints: Qt.ImhDigitsOnly
                text: tab.printer.port
                onTextEdited: tab.printer.port = text
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                BusyButton {
                    objectName: "networkTestPrint"
                    Layout.fillWidth: true
                    idleText: "Test-Druck"
                    busyText: "Drucke..."
                    busy: tab.printer.testPrintRunning
                    onClicked: tab.printer.testPrinter()
                }
                BusyButton {
                    objectName: "networkSave"
                    Layout.fillWidth: true
                    highlighted: true
                    Material.accent: AppTheme.buttonFill
                    idleText: "Speichern"
                    busyText: "Speichere..."
                    busy: tab.printer.saveRunning
                    onClicked: tab.printer.saveConfig()
                }
            }
        }

        // "USB-Drucker": the OS print queues.
        SettingsCard {
            objectName: "usbPrinterCard"
            visible: !tab.printer.useBackend && tab.printer.connectionType === "usb"
            iconName: "usb"
            iconColor: tab.queueCard.connected ? "#4CAF50" : AppTheme.textOnSurface
            title: "USB-Drucker"

            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                visible: !tab.queueCard.connected && tab.queueCard.scanRunning
                running: visible
            }
            Label {
                visible: !tab.queueCard.connected && !tab.queueCard.scanRunning && tab.queueCard.printers.length === 0
                text: "Keine USB-Geräte gefunden.\nStelle sicher, dass der Drucker per USB angeschlossen ist."
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
            }
            Repeater {
                model: !tab.queueCard.connected && !tab.queueCard.scanRunning ? tab.queueCard.printers : []
                RowLayout {
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    spacing: 12
                    MaterialIcon { name: "print"; size: 22 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label { text: modelData.name; font.weight: Font.Medium; Layout.fillWidth: true; elide: Text.ElideRight }
                        Label { text: modelData.driverName; font.pixelSize: 12; Layout.fillWidth: true; elide: Text.ElideRight }
                        Label { text: "Port: " + modelData.portName; font.pixelSize: 11; color: AppTheme.mutedText; Layout.fillWidth: true; elide: Text.ElideRight }
                    }
                    BusyButton {
                        objectName: "usbConnect" + index
                        idleText: "Verbinden"
                        busyText: "Verbinden"
                        Accessible.name: "Verbinden mit " + modelData.name
                        busy: tab.queueCard.connectRunning
                        onClicked: tab.queueCard.connectTo(index)
                    }
                }
            }
            BusyButton {
                objectName: "usbScan"
                visible: !tab.queueCard.connected
                Layout.fillWidth: true
                idleText: "Nach USB-Geräten suchen"
                busyText: "Suche..."
                busy: tab.queueCard.scanRunning
                onClicked: tab.queueCard.scan()
            }
            Rectangle {
                objectName: "usbConnectedBox"
                visible: tab.queueCard.connected
                Layout.fillWidth: true
                implicitHeight: connected.implicitHeight + 24
                radius: 8
                color: Qt.rgba(0.3, 0.69, 0.31, 0.1)
                border.color: Qt.rgba(0.3, 0.69, 0.31, 0.4)
                RowLayout {
                    id: connected
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 12 }
                    spacing: 12
                    MaterialIcon { name: "check_circle"; size: 22; color: "#4CAF50" }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label { text: "Verbunden"; font.bold: true }
                        Label { text: tab.queueCard.connectedName; font.pixelSize: 12 }
                        Label { visible: text !== ""; text: tab.queueCard.connectedDriver; font.pixelSize: 11; color: AppTheme.mutedText }
                    }
                }
            }
            RowLayout {
                visible: tab.queueCard.connected
                Layout.fillWidth: true
                spacing: 12
                BusyButton {
                    objectName: "usbTestPrint"
                    Layout.fillWidth: true
                    idleText: "Test-Druck"
                    busyText: "Drucke..."
                    busy: tab.printer.testPrintRunning
                    onClicked: tab.queueCard.test()
                }
                Button {
                    objectName: "usbDisconnect"
                    Layout.fillWidth: true
                    text: "Trennen"
                    Accessible.name: text
                    Material.background: "#F44336"
                    Material.foreground: "white"
                    onClicked: tab.queueCard.disconnectPrinter()
                }
            }
        }

        // "Bluetooth-Drucker (Epson)"
        SettingsCard {
            objectName: "bluetoothPrinterCard"
            visible: !tab.printer.useBackend && tab.printer.connectionType === "bluetooth"
            iconName: "bluetooth"
            title: "Bluetooth-Drucker (Epson)"
            Label {
                objectName: "bluetoothUnavailable"
                visible: !tab.bluetoothCard.available
                text: "Bluetooth auf diesem Gerät nicht verfügbar."
            }
            BusyButton {
                objectName: "bluetoothScan"
                visible: tab.bluetoothCard.available && tab.bluetoothCard.savedName === ""
                Layout.fillWidth: true
                idleText: "Nach Bluetooth-Geräten suchen"
                busyText: "Suche..."
                busy: tab.bluetoothCard.scanRunning
                onClicked: tab.bluetoothCard.startScan()
            }
            Repeater {
                model: tab.bluetoothCard.available && tab.bluetoothCard.savedName === "" ? tab.bluetoothCard.devices : []
                Label { required property string modelData; text: modelData }
            }
            ColumnLayout {
                visible: tab.bluetoothCard.available && tab.bluetoothCard.savedName !== ""
                Layout.fillWidth: true
                RowLayout {
                    spacing: 12
                    MaterialIcon { name: "check_circle"; size: 22; color: "#4CAF50" }
                    Label { text: tab.bluetoothCard.savedName; font.bold: true }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Button {
                        objectName: "bluetoothTestPrint"
                        Layout.fillWidth: true
                        text: "Test-Druck"
                        Accessible.name: text
                        enabled: !tab.printer.testPrintRunning
                        onClicked: tab.bluetoothCard.test()
                    }
                    Button {
                        objectName: "bluetoothDisconnect"
                        Layout.fillWidth: true
                        text: "Trennen"
                        Accessible.name: text
                        Material.background: "#F44336"
                        Material.foreground: "white"
                        onClicked: tab.bluetoothCard.disconnectPrinter()
                    }
                }
            }
        }

        Item { implicitHeight: 8 }
    }
}
