import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The tools of a pre-orders section's header: the status and the time
// filter menus of the pre-order list. Choosing an entry sets its filter at once and
// stores it.
RowLayout {
    id: tools
    required property PreOrderListPart preOrders
    spacing: 0

    readonly property var timeEntries: [
        { filter: "upcoming", text: "Bald fallig (1 Std.)" },
        { filter: "today", text: "Heute" },
        { filter: "date", text: "" },
        { filter: "all", text: "Alle anzeigen" },
        { filter: "past", text: "Vergangene" }
    ]
    readonly property var statusEntries: [
        { filter: "open", text: "Offen (alle)" },
        { filter: "pending", text: "Ausstehend" },
        { filter: "confirmed", text: "Bestatigt" },
        { filter: "in-preparation", text: "In Zubereitung" },
        { filter: "ready", text: "Bereit" },
        { filter: "completed", text: "Abgeschlossen" },
        { filter: "cancelled", text: "Storniert" },
        { filter: "all", text: "Alle Status" }
    ]
    readonly property bool dateActive: preOrders.preOrderFilter.startsWith("date:")

    function dateLabel() {
        const d = preOrders.preOrderFilterDate().split("-")
        return d[2] + "." + d[1] + "." + d[0]
    }

    ToolButton {
        objectName: "preOrderStatusFilter"
        ToolTip.visible: hovered
        ToolTip.text: "Status-Filter"
        Accessible.name: "Status-Filter"
        contentItem: MaterialIcon {
            name: tools.preOrders.preOrderStatusFilter === "open" ? "filter_alt_off" : "filter_alt"
            color: AppTheme.primary
        }
        onClicked: statusMenu.popup()
    }
    ToolButton {
        objectName: "preOrderTimeFilter"
        ToolTip.visible: hovered
        ToolTip.text: "Zeit-Filter"
        Accessible.name: "Zeit-Filter"
        contentItem: MaterialIcon {
            name: tools.preOrders.preOrderFilter === "all" || tools.dateActive ? "event_available" : "event"
            color: AppTheme.primary
        }
        onClicked: timeMenu.popup()
    }

    component FilterEntry: MenuItem {
        property bool current: false
        height: 48
        leftPadding: 44
        MaterialIcon {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: parent.current ? "radio_button_checked" : "radio_button_unchecked"
            color: parent.current ? AppTheme.primary : AppTheme.mutedText
        }
    }

    Menu {
        id: timeMenu
        objectName: "preOrderTimeMenu"
        Repeater {
            model: tools.timeEntries
            delegate: FilterEntry {
                required property var modelData
                objectName: "timeFilter:" + modelData.filter
                text: modelData.filter === "date"
                      ? (tools.dateActive ? "Datum: " + tools.dateLabel() : "Datum wahlen...")
                      : modelData.text
                current: modelData.filter === "date" ? tools.dateActive : tools.preOrders.preOrderFilter === modelData.filter
                onTriggered: {
                    if (modelData.filter === "date")
                        datePicker.openAt(tools.preOrders.preOrderFilterDate())
                    else
                        tools.preOrders.setPreOrderFilter(modelData.filter)
                }
            }
        }
    }

    Menu {
        id: statusMenu
        objectName: "preOrderStatusMenu"
        Repeater {
            model: tools.statusEntries
            delegate: FilterEntry {
                required property var modelData
                objectName: "statusFilter:" + modelData.filter
                text: modelData.text
                current: tools.preOrders.preOrderStatusFilter === modelData.filter
                onTriggered: tools.preOrders.setPreOrderStatusFilter(modelData.filter)
            }
        }
    }

    // A month to pick a day from: 1 January 2024 to a year from today.
    Dialog {
        id: datePicker
        objectName: "preOrderDatePicker"
        property date shown: new Date()
        property date picked: new Date()
        readonly property date first: new Date(2024, 0, 1)
        readonly property date last: new Date(Date.now() + 365 * 24 * 3600 * 1000)

        function openAt(isoDate) {
            const p = isoDate.split("-")
            picked = new Date(Number(p[0]), Number(p[1]) - 1, Number(p[2]))
            shown = picked
            open()
        }
        function pad(n) { return (n < 10 ? "0" : "") + n }

        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        Overlay.modal: Rectangle { color: AppTheme.backdrop }
        title: "Datum wahlen"
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAccepted: tools.preOrders.setPreOrderFilter("date:" + picked.getFullYear() + "-" + pad(picked.getMonth() + 1)
                                                   + "-" + pad(picked.getDate()))

        contentItem: ColumnLayout {
            RowLayout {
                ToolButton {
                    contentItem: MaterialIcon { name: "chevron_left" }
                    Accessible.name: "Voriger Monat"
                    enabled: datePicker.shown > datePicker.first
                    onClicked: datePicker.shown = new Date(datePicker.shown.getFullYear(), datePicker.shown.getMonth() - 1, 1)
                }
                Label {
                    text: grid.title
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                }
                ToolButton {
                    contentItem: MaterialIcon { name: "chevron_right" }
                    Accessible.name: "Nächster Monat"
                    enabled: new Date(datePicker.shown.getFullYear(), datePicker.shown.getMonth() + 1, 1) <= datePicker.last
                    onClicked: datePicker.shown = new Date(datePicker.shown.getFullYear(), datePicker.shown.getMonth() + 1, 1)
                }
            }
            DayOfWeekRow { locale: grid.locale; Layout.fillWidth: true }
            MonthGrid {
                id: grid
                month: datePicker.shown.getMonth()
                year: datePicker.shown.getFullYear()
                locale: Qt.locale("de_DE")
                Layout.fillWidth: true
                delegate: Label {
                    required property var model
                    readonly property bool selectable: model.month === grid.month && model.date >= datePicker.first
                                                       && model.date <= datePicker.last
                    text: model.day
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    opacity: selectable ? 1 : 0.3
                    font.bold: model.date.toDateString() === datePicker.picked.toDateString()
                    color: font.bold ? AppTheme.primary : AppTheme.textOnSurface
                }
                onClicked: (date) => {
                    if (date.getMonth() === grid.month && date >= datePicker.first && date <= datePicker.last)
                        datePicker.picked = date
                }
            }
        }
    }
}
