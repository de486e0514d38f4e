import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "/map/<branchId>": the branch's tables by room group and section, as a
// tile grid or the list of open tables.
ScreenPage {
    id: page
    title: "Tischplan"
    objectName: "tableMapScreen"
    screenState: screen
    backgroundColor: AppTheme.dark ? "#121212" : "#F5F5F5"

    // The shell: the branch, the selected room group and section, the view
    // mode, the tiles and leaving the map.
    TableMapScreenState {
        id: screen
        branchId: page.route.arguments ? (page.route.arguments.branchId || "") : ""
    }

    // The map's parts, each on the shell's core and wired to the shell's
    // selection, and handed only to its own view; they stop with the shell.
    TableMapHeaderPart {
        id: headerPart
        objectName: "tableMapHeaderPart"
        core: screen.core
        sectionId: screen.selectedSectionId
    }
    PreOrderListPart {
        id: preOrderPart
        objectName: "preOrderListPart"
        core: screen.core
        sectionId: screen.selectedSectionId
    }
    CustomerListPart {
        id: customerPart
        objectName: "customerListPart"
        core: screen.core
        sectionId: screen.selectedSectionId
    }
    FloorPlanPart {
        id: floorPlanPart
        objectName: "floorPlanPart"
        core: screen.core
        roomGroupId: screen.selectedRoomGroupId
        active: screen.viewMode === TableMapScreenState.Plan
    }
    OpenTablesPart {
        id: openTablesPart
        objectName: "openTablesPart"
        core: screen.core
        active: screen.viewMode === TableMapScreenState.Open
    }
    SpecialBookingsPart {
        id: specialBookings
        objectName: "specialBookingsPart"
        core: screen.core
        sectionId: screen.selectedSectionId
    }
    UnreadableRecordsPart {
        id: unreadableRecords
        objectName: "unreadableRecordsPart"
        core: screen.core
    }

    // The map's own drawer, opened by the staff avatar. The 60 s redraw while
    // clocked in moves its running work time on.
    function openDrawer() { drawer.open() }

    PosSidebarDrawer {
        id: drawer
        objectName: "tableMapDrawer"
        tableMap: true
        branchId: screen.branchId
    }
    Connections {
        target: screen
        function onRedrawn() { drawer.redraw() }
    }

    // The seat menu (long press on an occupied table, from the grid, the
    // open-tables list, the floor plan and the customers view). A free table
    // has no menu. The sheet and the move's table picker open themselves when
    // asked; they are built before the first menu opens.
    function openSeatMenu(seatId) {
        seatMenuSheet.build()
        seatPicker.build()
        screen.seatMenu.open(seatId)
    }

    // The seat's ticket log as a page on top of the map (opened from the seat
    // menu); its back button returns here.
    function openTicketLog(seatId, seatName) {
        if (page.StackView.view)
            page.StackView.view.push(Qt.resolvedUrl("BonierProtokollScreen.qml"),
                                     { seatId: seatId, seatName: seatName, branchId: screen.branchId })
    }

    LazyView {
        id: changeServerDialog
        anchors.fill: parent
        sourceComponent: ChangeServerDialog {}
    }

    LazyView {
        id: seatMenuSheet
        anchors.fill: parent
        sourceComponent: SeatMenuSheet {
            menu: screen.seatMenu
            onTicketLogRequested: (seatId, seatName) => page.openTicketLog(seatId, seatName)
        }
    }
    LazyView {
        id: seatPicker
        anchors.fill: parent
        sourceComponent: SeatPickerDialog { picker: screen.seatMenu.picker }
    }

    // ---- what the body shows besides the map ----

    ColumnLayout {
        anchors.centerIn: parent
        visible: screen.status === TableMapScreenState.Loading || screen.status === TableMapScreenState.Kiosk
        spacing: 16
        PlatformLoadingIndicator { objectName: "mapLoading"; Layout.alignment: Qt.AlignHCenter }
        Label {
            visible: screen.status === TableMapScreenState.Kiosk
            text: "Kiosk-Modus wird geladen..."
            Layout.alignment: Qt.AlignHCenter
        }
    }

    LazyView {
        anchors.fill: parent
        shown: screen.status === TableMapScreenState.Error
        sourceComponent: AppErrorWidget {
            objectName: "mapError"
            error: screen.error
            context: "Tischplan laden"
            onRetry: screen.retry()
            onChangeServer: changeServerDialog.build().openFor(screen.serverUrl)
        }
    }

    Label {
        anchors.centerIn: parent
        visible: screen.status === TableMapScreenState.NoSections
        text: "Keine Sektionen gefunden"
        color: AppTheme.mutedText
    }

    // Special bookings: the kiosk start page of a branch that has nothing
    // else, and the list of a special-bookings section of the map.
    LazyView {
        anchors.fill: parent
        shown: screen.status === TableMapScreenState.SpecialBookings
        sourceComponent: SpecialBookingsPage {
            objectName: "specialBookingsPage"
            bookings: specialBookings
            onDrawerRequested: page.openDrawer()
            onTopUpRequested: cardTopUp.build().open()
        }
    }

    LazyView {
        id: cardTopUp
        anchors.fill: parent
        sourceComponent: CardTopUpSheet { branchId: screen.branchId }
    }

    // ---- the map: header above the body ----

    ColumnLayout {
        anchors.fill: parent
        visible: screen.status === TableMapScreenState.Map
        spacing: 0

        TableMapHeader {
            header: headerPart
            viewMode: screen.viewMode
            Layout.fillWidth: true
            onAvatarTapped: page.openDrawer()
            onViewModeRequested: (mode) => screen.setViewMode(mode)
        }

        // Records the till could not read are left out of the map and named
        // here; the rest of the branch stays usable.
        UnreadableNotice {
            objectName: "unreadableRecords"
            textObjectName: "unreadableRecordsText"
            text: unreadableRecords.notice
            Layout.fillWidth: true
        }

        // Tickets kitchen or bar has not printed yet (the printer was down
        // at the payment, or the last run ended at the printer): each named
        // on its own line with "Drucken", which prints that ticket alone; one
        // whose bytes went out as the last run ended (it may have come out)
        // also offers "Angekommen", which takes it off once the station has
        // it. "Jetzt drucken" tries only those whose bytes never went out.
        // Built only while something is owed: a hidden strip would still
        // stand in the accessibility tree and tell an empty alert at every
        // opening of the map.
        Loader {
            Layout.fillWidth: true
            active: screen.owedTickets.length > 0
            visible: active
            sourceComponent: Rectangle {
                objectName: "owedTickets"
                implicitHeight: owedColumn.implicitHeight + 16
                color: "#D32F2F"  // the red of the kept warnings: white text reads at 5.6:1
                Accessible.role: Accessible.AlertMessage
                Accessible.name: "Nicht an Küche/Theke: " + screen.owedTickets.join(" · ")

                ColumnLayout {
                    id: owedColumn
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 16
                    anchors.rightMargin: 8
                    spacing: 0

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        MaterialIcon { name: "warning_amber"; size: 18; color: "white" }
                        Label {
                            objectName: "owedTicketsText"
                            text: "Nicht an Küche/Theke:"
                            color: "white"
                            font.pixelSize: 14
                            font.bold: true
                            Layout.fillWidth: true
                        }
                        Button {
                            objectName: "owedTicketsPrint"
                            visible: screen.owedToPrint
                            text: "Jetzt drucken"
                            flat: true
                            contentItem: Label { text: "Jetzt drucken"; color: "white"; font.bold: true; horizontalAlignment: Text.AlignHCenter }
                            background: Item {}
                            onClicked: screen.printOwedTickets()
                        }
                    }
                    Repeater {
                        model: screen.owedEntries
                        delegate: RowLayout {
                            required property var modelData
                            objectName: "owedEntry"
                            Layout.fillWidth: true
                            Layout.leftMargin: 30
                            spacing: 8
                            Label {
                                objectName: "owedEntryText"
                                text: modelData.text
                                color: "white"
                                font.pixelSize: 14
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                            Button {
                                objectName: "owedEntryPrint"
                                text: "Drucken"
                                flat: true
                                Accessible.name: "Drucken: " + modelData.text
                                contentItem: Label { text: "Drucken"; color: "white"; font.bold: true; horizontalAlignment: Text.AlignHCenter }
                                background: Item {}
                                onClicked: screen.printOwedEntry(modelData.id)
                            }
                            Button {
                                objectName: "owedEntryArrived"
                                visible: modelData.cut
                                text: "Angekommen"
                                flat: true
                                Accessible.name: "Angekommen: " + modelData.text
                                contentItem: Label { text: "Angekommen"; color: "white"; font.bold: true; horizontalAlignment: Text.AlignHCenter }
                                background: Item {}
                                onClicked: screen.owedEntryArrived(modelData.id)
                            }
                        }
                    }
                }
            }
        }

        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property bool wide: width >= 800

            LazyView {
                anchors.fill: parent
                shown: screen.viewMode === TableMapScreenState.Open
                sourceComponent: OpenTablesList {
                    openTables: openTablesPart
                    onSeatPressAndHold: (seatId) => page.openSeatMenu(seatId)
                }
            }

            ColumnLayout {
                anchors.fill: parent
                visible: screen.viewMode !== TableMapScreenState.Open
                spacing: 0

                // Plan view on a wide body: the room groups as chips.
                Flow {
                    objectName: "roomGroupChips"
                    visible: body.wide && screen.viewMode === TableMapScreenState.Plan && screen.roomGroups.count > 0
                    Layout.fillWidth: true
                    Layout.margins: 12
                    spacing: 8
                    Repeater {
                        model: screen.roomGroups
                        delegate: MapChip {
                            required property string entryId
                            required property string name
                            objectName: "roomGroupChip:" + entryId
                            text: name
                            selected: screen.selectedRoomGroupId === entryId
                            onClicked: screen.selectRoomGroupChip(entryId)
                        }
                    }
                }

                // Narrow body: room groups and sections as rows of pills.
                ColumnLayout {
                    visible: !body.wide
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    spacing: 6
                    ListView {
                        objectName: "roomGroupPills"
                        visible: screen.roomGroups.count > 0
                        orientation: ListView.Horizontal
                        spacing: 8
                        clip: true
                        leftMargin: 12; rightMargin: 12
                        Layout.fillWidth: true
                        implicitHeight: 40
                        model: screen.roomGroups
                        delegate: MapChip {
                            required property string entryId
                            required property string name
                            objectName: "roomGroupPill:" + entryId
                            text: name
                            selected: screen.selectedRoomGroupId === entryId
                            onClicked: screen.selectRoomGroupPill(entryId)
                        }
                    }
                    ListView {
                        objectName: "sectionPills"
                        orientation: ListView.Horizontal
                        spacing: 8
                        clip: true
                        leftMargin: 12; rightMargin: 12
                        Layout.fillWidth: true
                        implicitHeight: 40
                        model: screen.sections
                        delegate: MapChip {
                            required property string sectionId
                            required property string name
                            required property int occupied
                            required property int total
                            objectName: "sectionPill:" + sectionId
                            text: name
                            badge: occupied + "/" + total
                            badgeBusy: occupied > 0
                            selected: screen.selectedSectionId === sectionId
                            onClicked: screen.selectSection(sectionId)
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 0

                    TableMapSidebar {
                        visible: body.wide && screen.viewMode === TableMapScreenState.Grid
                        screen: screen
                        Layout.preferredWidth: 250
                        Layout.fillHeight: true
                    }

                    TableGrid {
                        screen: screen
                        preOrders: preOrderPart
                        customers: customerPart
                        floorPlan: floorPlanPart
                        special: specialBookings
                        onSeatMenuRequested: (seatId) => page.openSeatMenu(seatId)
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                    }
                }
            }
        }
    }
}
