import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The section area: the section's name (grid mode) and its tables as tiles,
// laid out by the width this area is given. The tiles and the section are
// the screen's; a pre-orders, customers or plan view in their place is given
// only its own part, handed in here by the page.
Item {
    id: area
    required property TableMapScreenState screen
    required property PreOrderListPart preOrders
    required property CustomerListPart customers
    required property FloorPlanPart floorPlan
    // The list of a special-bookings section (none: tiles as usual).
    property SpecialBookingsPart special: null
    readonly property bool specialList: special !== null && screen.currentSectionKind === "specialBookings"
    readonly property int columns: screen.gridColumns(width)
    readonly property int gap: screen.gridGap(width)
    readonly property bool medium: screen.isMediumBand(width)
    // Pre-orders and customers sections show their own lists.
    readonly property bool showList: screen.currentSectionKind === "preOrders" || screen.currentSectionKind === "customers"
    // Plan mode on a wide area shows the floor plan of a regular section.
    readonly property bool showPlan: width >= 800 && screen.viewMode === TableMapScreenState.Plan && floorPlan.hasFloorPlan
                                     && screen.currentSectionKind === "regular"

    // A long press on an occupied table: the table map opens its seat menu.
    signal seatMenuRequested(string seatId)

    // Material palette: free green, fresh blue, waiting amber, overdue red;
    // every text shade reads on its tile's fill and badge (4.5:1). "Frei"
    // in green 800 was 4.56:1, under 4.5 once its thin 12-px strokes are
    // smoothed: it takes the name's green 900 (7:1).
    readonly property var palettes: ({
        free:    { fill: "#E8F5E9", border: "#A5D6A7", text: "#1B5E20", status: "#1B5E20", accent: "#1B5E20", badgeFill: "#C8E6C9", badgeBorder: "#81C784" },
        fresh:   { fill: "#E3F2FD", border: "#90CAF9", text: "#0D47A1", status: "#1565C0", accent: "#0D47A1", badgeFill: "#BBDEFB", badgeBorder: "#64B5F6" },
        waiting: { fill: "#FFF8E1", border: "#FFE082", text: "#9A3412", status: "#9A3412", accent: "#9A3412", badgeFill: "#FFECB3", badgeBorder: "#FFD54F" },
        overdue: { fill: "#FFEBEE", border: "#EF9A9A", text: "#B71C1C", status: "#C62828", accent: "#B71C1C", badgeFill: "#FFCDD2", badgeBorder: "#E57373" },
        // A table whose open cart the till cannot read: not free, not usable.
        unreadable: { fill: "#ECEFF1", border: "#B0BEC5", text: "#263238", status: "#B71C1C", accent: "#263238", badgeFill: "#CFD8DC", badgeBorder: "#90A4AE" }
    })
    function statusText(occupied, tone) {
        return tone === "unreadable" ? "Nicht lesbar" : occupied ? "Besetzt" : "Frei"
    }

    function kindIcon(kind) {
        switch (kind) {
        case "preOrders": return "event"
        case "customers": return "people"
        case "specialBookings": return "star"
        default: return "table_restaurant"
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            visible: area.screen.viewMode === TableMapScreenState.Grid
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12
            MaterialIcon { name: area.kindIcon(area.screen.currentSectionKind); size: 24 }
            Label {
                objectName: "sectionTitle"
                text: area.screen.currentSectionName
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            LazyView {
                shown: area.screen.currentSectionKind === "preOrders"
                sourceComponent: PreOrderFilterButtons { preOrders: area.preOrders }
            }
            ToolButton {
                objectName: "newCustomer"
                visible: area.screen.currentSectionKind === "customers"
                ToolTip.visible: hovered
                ToolTip.text: "Neuer Kunde"
                Accessible.name: "Neuer Kunde"
                contentItem: MaterialIcon { name: "person_add"; color: AppTheme.primary }
                onClicked: createCustomer.build().openEmpty()
            }
        }
        Rectangle {
            visible: area.screen.viewMode === TableMapScreenState.Grid
            Layout.fillWidth: true
            implicitHeight: 1
            color: AppTheme.divider
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                anchors.centerIn: parent
                visible: area.screen.tables.count === 0
                text: "Keine Einträge in dieser Sektion"
                color: AppTheme.mutedText
            }

            // The other views of a section are built when first shown.
            LazyView {
                anchors.fill: parent
                shown: area.screen.currentSectionKind === "preOrders" && area.screen.tables.count > 0
                sourceComponent: PreOrderList { preOrders: area.preOrders }
            }

            LazyView {
                anchors.fill: parent
                shown: area.screen.currentSectionKind === "customers" && area.screen.tables.count > 0
                sourceComponent: CustomerList {
                    customers: area.customers
                    onSeatMenuRequested: (seatId) => area.seatMenuRequested(seatId)
                }
            }

            LazyView {
                anchors.fill: parent
                anchors.margins: 16
                shown: area.specialList && !area.showPlan && area.screen.tables.count > 0
                sourceComponent: SpecialBookingsList { bookings: area.special }
            }

            LazyView {
                anchors.fill: parent
                shown: area.showPlan && area.screen.tables.count > 0
                sourceComponent: FloorPlan {
                    floorPlan: area.floorPlan
                    onSeatLongPressed: (seatId) => area.seatMenuRequested(seatId)
                }
            }

            GridView {
                id: grid
                objectName: "tableGrid"
                anchors.fill: parent
                anchors.margins: 16 - area.gap / 2
                visible: !area.showPlan && !area.showList && !area.specialList && area.screen.tables.count > 0
                clip: true
                cellWidth: width / area.columns
                cellHeight: (cellWidth - area.gap) * 3 / 4 + area.gap
                model: area.screen.tables
                delegate: Item {
                    id: cell
                    required property string seatId
                    required property string name
                    required property bool occupied
                    required property string tone
                    required property string duration
                    required property string initials
                    readonly property var colors: area.palettes[tone] || area.palettes.free
                    width: grid.cellWidth
                    height: grid.cellHeight

                    AbstractButton {
                        objectName: "seat-" + cell.seatId
                        anchors.fill: parent
                        anchors.margins: area.gap / 2
                        Accessible.role: Accessible.Button
                        Accessible.name: cell.name + ", " + area.statusText(cell.occupied, cell.tone)
                                         + (cell.duration ? ", " + cell.duration : "")
                        onClicked: area.screen.openTable(cell.seatId)
                        onPressAndHold: if (cell.occupied) area.seatMenuRequested(cell.seatId)

                        background: Rectangle {
                            radius: 12
                            color: cell.colors.fill
                            border.width: 1
                            border.color: cell.colors.border
                            opacity: parent.down ? 0.8 : 1
                        }
                        contentItem: Item {
                            ColumnLayout {
                                anchors.centerIn: parent
                                width: parent.width
                                spacing: 4
                                Label {
                                    text: cell.name
                                    color: cell.colors.text
                                    font.bold: true
                                    font.pixelSize: area.medium ? 22 : 28
                                    horizontalAlignment: Text.AlignHCenter
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    Layout.fillWidth: true
                                    Layout.leftMargin: 8
                                    Layout.rightMargin: 8
                                }
                                Label {
                                    objectName: "seatStatus-" + cell.seatId
                                    text: area.statusText(cell.occupied, cell.tone)
                                    color: cell.colors.status
                                    font.weight: Font.Medium
                                    font.pixelSize: area.medium ? 11 : 12
                                    Layout.alignment: Qt.AlignHCenter
                                }
                                RowLayout {
                                    visible: cell.occupied && (cell.duration !== "" || cell.initials !== "")
                                    spacing: 6
                                    Layout.alignment: Qt.AlignHCenter
                                    Layout.topMargin: 4
                                    Label {
                                        visible: cell.duration !== ""
                                        text: cell.duration
                                        color: cell.colors.accent
                                        font.weight: Font.DemiBold
                                        font.pixelSize: area.medium ? 10 : 11
                                    }
                                    Rectangle {
                                        visible: cell.initials !== ""
                                        radius: 10
                                        color: cell.colors.badgeFill
                                        border.width: 1
                                        border.color: cell.colors.badgeBorder
                                        implicitWidth: initialsLabel.implicitWidth + 12
                                        implicitHeight: initialsLabel.implicitHeight + 4
                                        Label {
                                            id: initialsLabel
                                            anchors.centerIn: parent
                                            text: cell.initials
                                            color: cell.colors.text
                                            font.bold: true
                                            font.pixelSize: area.medium ? 10 : 11
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    LazyView {
        id: createCustomer
        anchors.fill: parent
        sourceComponent: CreateCustomerDialog { customers: area.customers }
    }
}
