import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// The "Gerät" tab: device switches, server address, waiter-key reader
// diagnostics and the manual update check.
ScrollView {
    id: tab
    required property DeviceSettingsState device
    objectName: "deviceSettingsTab"
    contentWidth: availableWidth
    clip: true

    component SwitchRow: ColumnLayout {
        id: row
        property string title
        property string subtitle
        property bool checked
        signal toggled(bool value)
        Layout.fillWidth: true
        spacing: 0
        Item {
            visible: tab.device.switchesLoading
            Layout.fillWidth: true
            implicitHeight: 48
            BusyIndicator { anchors.centerIn: parent; height: 32; width: 32; running: parent.visible }
        }
        Switch {
            objectName: row.objectName + "Switch"
            visible: !tab.device.switchesLoading
            Layout.fillWidth: true
            padding: 0
            text: row.title
            Accessible.name: row.title
            checked: row.checked
            onToggled: row.toggled(checked)
        }
        Label {
            visible: !tab.device.switchesLoading
            text: row.subtitle
            font.pixelSize: 12
            color: AppTheme.mutedText
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
        }
    }

    ColumnLayout {
        width: Math.min(tab.availableWidth - 32, 760)
        x: (tab.availableWidth - width) / 2
        spacing: 16

        Item { implicitHeight: 0 }

        SettingsCard {
            objectName: "deviceSwitchesCard"
            iconName: "tune"
            title: "Geräteeinstellungen"
            SwitchRow {
                objectName: "lockAfterCheckout"
                title: "Nach Bestellung sperren"
                subtitle: "Nach jedem Absenden erneut PIN/Benutzer wählen."
                checked: tab.device.lockAfterCheckout
                onToggled: (value) => tab.device.setLockAfterCheckout(value)
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppTheme.divider }
            SwitchRow {
                objectName: "showAllCategories"
                title: "Alle Kategorien anzeigen"
                subtitle: "Zeigt alle Produkte einer Meta-Kategorie mit Kategorie-Überschriften an."
                checked: tab.device.showAllCategories
                onToggled: (value) => tab.device.setShowAllCategories(value)
            }
        }

        SettingsCard {
            objectName: "serverCard"
            iconName: "dns"
            title: "Server-Konfiguration"
            Label { text: "Server:"; color: AppTheme.mutedText }
            Label {
                objectName: "serverUrl"
                text: tab.device.serverUrl
                font.family: AppTheme.monoFont
                Layout.fillWidth: true
                wrapMode: Text.WrapAnywhere
            }
        }

        SettingsCard {
            objectName: "readerCard"
            iconName: "key"
            title: "Addimat-Kellnerstift (Diagnose)"
            Label {
                text: "Testet den seriellen Leser am Windows-Kassenplatz: listet die COM-Ports, startet den Reader mit der Backoffice-Konfiguration und zeigt eingelesene Stift-IDs live an. Wichtig: das Addimat-Test-Tool vorher schließen (belegt sonst den COM-Port)."
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Button {
                    objectName: "readerTest"
                    Layout.fillWidth: true
                    highlighted: true
                    Material.accent: AppTheme.buttonFill
                    text: tab.device.readerTestRunning ? "Starte ..." : "Reader testen"
                    Accessible.name: "Reader testen"
                    enabled: !tab.device.readerTestRunning
                    onClicked: tab.device.testReader()
                }
                Button {
                    objectName: "readerLogClear"
                    text: "Log leeren"
                    Accessible.name: text
                    flat: true
                    onClicked: tab.device.clearLog()
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 200
                radius: 8
                color: AppTheme.fieldFill
                border.color: AppTheme.fieldBorder
                Label {
                    objectName: "readerLogEmpty"
                    anchors.centerIn: parent
                    visible: tab.device.readerLog.length === 0
                    text: "Noch keine Ereignisse. Auf \"Reader testen\" tippen."
                    color: AppTheme.mutedText
                }
                ListView {
                    objectName: "readerLog"
                    anchors.fill: parent
                    anchors.margins: 8
                    clip: true
                    model: tab.device.readerLog
                    delegate: Label {
                        required property string modelData
                        width: ListView.view.width
                        text: modelData
                        font.family: AppTheme.monoFont
                        font.pixelSize: 12
                        wrapMode: Text.WrapAnywhere
                    }
                }
            }
        }

        SettingsCard {
            objectName: "updateCard"
            iconName: "system_update"
            title: "App-Update"
            Label {
                text: "Prüft GitHub-Releases auf eine neuere Version. Auf Windows kann direkt aktualisiert werden."
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
            }
            Button {
                objectName: "updateCheck"
                Layout.fillWidth: true
                highlighted: true
                Material.accent: AppTheme.buttonFill
                text: tab.device.updateCheckRunning ? "Prüfe ..." : "Jetzt nach Update suchen"
                Accessible.name: "Jetzt nach Update suchen"
                enabled: !tab.device.updateCheckRunning
                onClicked: tab.device.checkForUpdate()
            }
            Rectangle {
                visible: tab.device.updateStatus !== ""
                Layout.fillWidth: true
                implicitHeight: status.implicitHeight + 20
                radius: 8
                color: Qt.rgba(0.13, 0.59, 0.95, 0.1)
                Label {
                    id: status
                    objectName: "updateStatus"
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 10 }
                    text: tab.device.updateStatus
                    wrapMode: Text.WordWrap
                }
            }
        }

        Item { implicitHeight: 8 }
    }
}
