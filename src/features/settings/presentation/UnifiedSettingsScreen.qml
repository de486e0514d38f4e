import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// "/settings": the device's printers, payment terminals and options in
// three tabs.
ScreenPage {
    id: page
    objectName: "settingsScreen"
    title: "Einstellungen"
    screenState: settings

    UnifiedSettingsScreenState { id: settings }

    focus: true
    Keys.onBackPressed: (event) => { event.accepted = true; settings.back() }
    Keys.onEscapePressed: (event) => { event.accepted = true; settings.back() }

    header: ToolBar {
        background: Rectangle {
            color: AppTheme.surface
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.divider }
        }
        implicitHeight: column.implicitHeight
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                ToolButton {
                    objectName: "settingsBack"
                    Accessible.name: "Zurück"
                    contentItem: MaterialIcon { name: "arrow_back"; size: 22 }
                    onClicked: settings.back()
                }
                Label {
                    text: "Einstellungen"
                    font.pixelSize: 20
                    font.bold: true
                    leftPadding: 12
                    Layout.fillWidth: true
                }
            }
            TabBar {
                id: tabs
                objectName: "settingsTabs"
                Layout.fillWidth: true
                currentIndex: swipe.currentIndex
                Repeater {
                    model: [["Drucker", "print"], ["Zahlungen", "credit_card"], ["Gerät", "devices"]]
                    TabButton {
                        required property var modelData
                        required property int index
                        objectName: "settingsTab" + index
                        text: modelData[0]
                        Accessible.name: modelData[0]
                        id: tabButton
                        contentItem: Item {
                            implicitWidth: tabRow.implicitWidth
                            implicitHeight: tabRow.implicitHeight
                            Row {
                                id: tabRow
                                anchors.centerIn: parent
                                spacing: 8
                                MaterialIcon {
                                    name: tabButton.modelData[1]
                                    size: 20
                                    color: tabButton.checked ? Material.accentColor : AppTheme.textOnSurface
                                }
                                Label {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: tabButton.modelData[0]
                                    color: tabButton.checked ? Material.accentColor : AppTheme.textOnSurface
                                }
                            }
                        }
                        onClicked: swipe.currentIndex = index
                    }
                }
            }
        }
    }

    SwipeView {
        id: swipe
        objectName: "settingsPages"
        anchors.fill: parent
        // The page takes its size from the window, never from the tabs'
        // contents (whose width follows the page's).
        implicitWidth: 360
        implicitHeight: 480
        clip: true
        PrinterSettingsTab { printer: settings.printer }
        PaymentSettingsTab { payment: settings.payment; current: swipe.currentIndex === 1 }
        DeviceSettingsTab { device: settings.device }
    }
}
