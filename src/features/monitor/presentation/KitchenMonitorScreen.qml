import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// "/monitor/<branchId>": the kitchen and bar work of a branch that nobody
// has taken on yet, one card per order, oldest first.
ScreenPage {
    id: page
    objectName: "monitorScreen"
    title: "Küchen-Monitor"
    screenState: monitor

    KitchenMonitorScreenState {
        id: monitor
        branchId: page.route.arguments ? (page.route.arguments.branchId || "") : ""
    }

    focus: true
    Keys.onBackPressed: (event) => { event.accepted = true; monitor.back() }
    Keys.onEscapePressed: (event) => { event.accepted = true; monitor.back() }

    readonly property color kitchenColor: "#FB8C00"
    readonly property color barColor: "#1E88E5"
    readonly property color onColor: "#43A047"
    readonly property color offColor: "#9E9E9E"

    component BarButton: ToolButton {
        id: barButton
        property string iconName
        property color tint: AppTheme.textOnSurface
        property string tip
        Accessible.name: tip
        ToolTip.visible: hovered
        ToolTip.text: tip
        contentItem: MaterialIcon { name: barButton.iconName; size: 24; color: AppTheme.ink(barButton.tint) }
    }

    component FilterChip: AbstractButton {
        id: chip
        property string key
        property string label
        property string iconName
        property color tint
        property int count
        readonly property bool selected: monitor.filter === key
        objectName: "monitorChip_" + key
        Accessible.role: Accessible.Button
        Accessible.name: label + " (" + count + ")"
        Accessible.selectable: true
        Accessible.selected: selected
        checkable: false
        padding: 8
        leftPadding: 12
        rightPadding: 12
        onClicked: monitor.setFilter(key)
        background: Rectangle {
            radius: 18
            color: chip.selected ? Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, 0.15) : AppTheme.card
            border.width: chip.selected ? 2 : 1
            border.color: chip.selected ? chip.tint : page.offColor
        }
        contentItem: RowLayout {
            spacing: 6
            MaterialIcon { name: chip.iconName; size: 18; color: chip.selected ? AppTheme.ink(chip.tint) : AppTheme.mutedText }
            Label {
                text: chip.label
                font.bold: chip.selected
                color: chip.selected ? AppTheme.ink(chip.tint) : AppTheme.textOnSurface
            }
            Rectangle {
                radius: 9
                implicitWidth: Math.max(22, countLabel.implicitWidth + 10)
                implicitHeight: 20
                color: chip.selected ? Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, 0.2) : AppTheme.fieldFill
                Label {
                    id: countLabel
                    objectName: "monitorChipCount_" + chip.key
                    anchors.centerIn: parent
                    text: chip.count
                    font.pixelSize: 12
                    font.bold: true
                    color: AppTheme.textOnSurface
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Control bar (monitor and off view).
        ToolBar {
            objectName: "monitorControlBar"
            visible: monitor.view === KitchenMonitorScreenState.Monitor || monitor.view === KitchenMonitorScreenState.Off
            Layout.fillWidth: true
            background: Rectangle {
                color: AppTheme.surface
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.divider }
            }
            RowLayout {
                anchors.fill: parent
                BarButton {
                    objectName: "monitorBack"
                    iconName: "arrow_back"
                    tip: "Zurück"
                    onClicked: monitor.back()
                }
                Label {
                    text: "Küchen-Monitor"
                    font.pixelSize: 20
                    font.bold: true
                    elide: Text.ElideRight
                    leftPadding: 8
                    Layout.fillWidth: true
                }
                BarButton {
                    objectName: "monitorSound"
                    iconName: monitor.soundOn ? "volume_up" : "volume_off"
                    tint: monitor.soundOn ? page.onColor : page.offColor
                    tip: monitor.soundOn ? "Ton aus" : "Ton ein"
                    onClicked: monitor.toggleSound()
                }
                BarButton {
                    objectName: "monitorAutoRefresh"
                    iconName: monitor.autoRefresh ? "sync" : "sync_disabled"
                    tint: monitor.autoRefresh ? page.onColor : page.offColor
                    tip: monitor.autoRefresh ? "Auto-Refresh aus" : "Auto-Refresh ein"
                    onClicked: monitor.toggleAutoRefresh()
                }
                BarButton {
                    objectName: "monitorRefresh"
                    iconName: "refresh"
                    tip: "Jetzt aktualisieren"
                    onClicked: monitor.refresh()
                }
            }
        }

        // ---- off view ----
        Item {
            objectName: "monitorOff"
            visible: monitor.view === KitchenMonitorScreenState.Off
            Layout.fillWidth: true
            Layout.fillHeight: true
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 64)
                spacing: 16
                MaterialIcon { name: "print"; size: 96; color: page.offColor; Layout.alignment: Qt.AlignHCenter }
                Label {
                    text: "Monitor deaktiviert"
                    font.pixelSize: 24
                    font.bold: true
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    text: "Dieser Standort ist auf „Nur Bons“ eingestellt.\nBestellungen werden ausschließlich gedruckt und\nnicht im Monitor angezeigt."
                    horizontalAlignment: Text.AlignHCenter
                    color: AppTheme.mutedText
                    font.pixelSize: 16
                    Layout.alignment: Qt.AlignHCenter
                }
            }
        }

        // ---- loading view ----
        Item {
            visible: monitor.view === KitchenMonitorScreenState.Loading
            Layout.fillWidth: true
            Layout.fillHeight: true
            PlatformLoadingIndicator { objectName: "monitorLoading"; anchors.centerIn: parent; visible: parent.visible }
        }

        // ---- error view ----
        Item {
            visible: monitor.view === KitchenMonitorScreenState.Error
            Layout.fillWidth: true
            Layout.fillHeight: true
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 560)
                spacing: 16
                MaterialIcon { name: "error_outline"; size: 64; color: "#E53935"; Layout.alignment: Qt.AlignHCenter }
                Label {
                    objectName: "monitorError"
                    text: monitor.errorText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "monitorRetry"
                    text: "Erneut versuchen"
                    Accessible.name: text
                    Layout.alignment: Qt.AlignHCenter
                    onClicked: monitor.refresh()
                }
            }
        }

        // ---- monitor view ----
        Flickable {
            objectName: "monitorFilters"
            visible: monitor.view === KitchenMonitorScreenState.Monitor
            Layout.fillWidth: true
            implicitHeight: filterRow.implicitHeight + 20
            contentWidth: filterRow.implicitWidth + 32
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Row {
                id: filterRow
                x: 16
                y: 10
                spacing: 8
                FilterChip { key: "all"; label: "Alle"; iconName: "apps"; tint: "#757575"; count: monitor.countAll }
                FilterChip { key: "kitchen"; label: "Küche"; iconName: "restaurant"; tint: page.kitchenColor; count: monitor.countKitchen }
                FilterChip { key: "bar"; label: "Bar"; iconName: "local_bar"; tint: page.barColor; count: monitor.countBar }
            }
        }

        Item {
            id: workArea
            visible: monitor.view === KitchenMonitorScreenState.Monitor
            Layout.fillWidth: true
            Layout.fillHeight: true

            GridView {
                id: grid
                objectName: "monitorGrid"
                anchors.fill: parent
                anchors.margins: 16 - 5
                readonly property int columns: monitor.columnsFor(workArea.width - 32)
                cellWidth: width / columns
                cellHeight: (cellWidth - 10) / 1.1 + 10
                clip: true
                visible: count > 0
                model: monitor.cards
                delegate: Item {
                    id: cell
                    required property string cartId
                    required property string title
                    required property string ageText
                    required property string ageTone
                    required property var kitchenLines
                    required property var barLines
                    width: grid.cellWidth
                    height: grid.cellHeight
                    MonitorOrderCard {
                        anchors.fill: parent
                        anchors.margins: 5
                        cartId: cell.cartId
                        title: cell.title
                        ageText: cell.ageText
                        ageTone: cell.ageTone
                        kitchenLines: cell.kitchenLines
                        barLines: cell.barLines
                        filter: monitor.filter
                        onDone: monitor.complete(cell.cartId)
                    }
                }
            }

            ColumnLayout {
                objectName: "monitorEmpty"
                visible: grid.count === 0
                anchors.centerIn: parent
                spacing: 12
                MaterialIcon { name: "check_circle"; size: 96; color: page.onColor; Layout.alignment: Qt.AlignHCenter }
                Label {
                    text: "Alle Bestellungen abgearbeitet!"
                    font.pixelSize: 24
                    font.bold: true
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    objectName: "monitorEmptyText"
                    text: monitor.emptyText
                    color: AppTheme.mutedText
                    font.pixelSize: 16
                    Layout.alignment: Qt.AlignHCenter
                }
            }
        }

        // Status line.
        Rectangle {
            objectName: "monitorStatusLine"
            visible: monitor.view === KitchenMonitorScreenState.Monitor
            Layout.fillWidth: true
            implicitHeight: 44
            color: AppTheme.surface
            Rectangle { anchors.top: parent.top; width: parent.width; height: 1; color: AppTheme.divider }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 24
                Label { objectName: "monitorQueue"; text: "Warteschlange: " + monitor.queueCount; font.bold: true }
                Label { objectName: "monitorKitchenCount"; text: "Küche: " + monitor.countKitchen; color: AppTheme.ink(page.kitchenColor); font.bold: true }
                Label { objectName: "monitorBarCount"; text: "Bar: " + monitor.countBar; color: AppTheme.ink(page.barColor); font.bold: true }
                Item { Layout.fillWidth: true }
                Rectangle {
                    objectName: "monitorAutoRefreshBadge"
                    visible: monitor.autoRefresh
                    radius: 12
                    color: Qt.rgba(0.26, 0.63, 0.28, 0.15)
                    implicitWidth: badgeRow.implicitWidth + 16
                    implicitHeight: 26
                    Row {
                        id: badgeRow
                        anchors.centerIn: parent
                        spacing: 4
                        MaterialIcon { name: "sync"; size: 16; color: page.onColor }
                        Label { text: "Auto-Refresh: 5s"; color: AppTheme.ink(page.onColor); font.pixelSize: 12; font.bold: true }
                    }
                }
            }
        }
    }
}
