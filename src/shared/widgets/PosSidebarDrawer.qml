import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The navigation drawer of a branch's feature screens. A hosting screen
// declares it with its route's branch id and opens it from its menu button:
//
//   PosSidebarDrawer { id: drawer; branchId: page.route.arguments.branchId }
//   ToolButton { onClicked: drawer.open() }
//
// Every entry closes the drawer first; what follows a wait happens only
// while the hosting screen is still shown.
//
// The customer-card entry opens the sheet the hosting screen hands in; the
// card feature's sheet is not a type this shared drawer may name:
//
//   PosSidebarDrawer { cardTopUpSheet: Component { CardTopUpSheet {} } }
//
// The drawer gives the sheet its branch; without one the entry is not offered.
//
// The table map carries its own variant (`tableMap: true`): the same entries
// without the special bookings, in the map's grey shades. The map calls
// redraw() on its periodic redraw so that the running work time moves on.
Drawer {
    Overlay.modal: Rectangle { color: AppTheme.backdrop }
    id: drawer
    objectName: "posSidebarDrawer"
    // What a screen reader calls the drawer.
    readonly property string title: "Navigation"
    property alias branchId: drawerState.branchId
    property bool specialBookingsOpen: false
    property bool tableMap: false
    // The customer-card sheet (a popup with `branchId` and open()), built on
    // first use.
    property Component cardTopUpSheet: null
    // Shades of the Material grey swatch used by the table map's variant.
    readonly property color neutralIcon: AppTheme.dark ? "#BDBDBD" : "#616161"
    readonly property color lineColor: tableMap ? (AppTheme.dark ? "#616161" : "#E0E0E0") : AppTheme.divider
    readonly property color faintText: AppTheme.mutedText
    edge: Qt.LeftEdge
    width: Math.min(320, (parent ? parent.width : 320) * 0.85)
    height: parent ? parent.height : 0
    padding: 0

    PosSidebarDrawerState {
        id: drawerState
        onClockOutRequested: (duration) => clockOutDialog.openWith(duration)
        onCardTopUpRequested: cardTopUpView.build().open()
    }
    Component.onDestruction: drawerState.dispose()
    onAboutToShow: drawerState.opened()

    function redraw() { drawerState.redraw() }

    function run(entry) {
        drawer.close()
        drawerState.activate(entry)
    }

    background: Rectangle {
        color: AppTheme.dark ? (drawer.tableMap ? "#212121" : "#1E1E1E") : "white"
        // Its near-black would vanish on the dimmed dark page without an edge.
        border.width: AppTheme.dark ? 1 : 0
        border.color: AppTheme.cardBorder
    }

    component Separator: Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        implicitHeight: 1
        color: drawer.lineColor
    }

    component Entry: ItemDelegate {
        id: entryItem
        property string iconName
        property string entry
        property color tint: AppTheme.textOnSurface
        // An entry of its own colour; the others are neutral.
        property bool coloured: false
        property color activeTint: AppTheme.primary
        property bool small: false
        readonly property bool active: drawerState.isEntryActive(entry)
        objectName: "drawer:" + entry
        Layout.fillWidth: true
        leftPadding: small ? 40 : 16
        // Every entry fits a window of 800 px without scrolling.
        implicitHeight: small ? 40 : 44
        highlighted: active
        Accessible.name: text
        background: Rectangle {
            color: entryItem.active ? Qt.rgba(entryItem.activeTint.r, entryItem.activeTint.g, entryItem.activeTint.b, 0.1)
                                    : (entryItem.down ? (AppTheme.dark ? "#2C2C2C" : "#F0F0F0") : "transparent")
        }
        contentItem: RowLayout {
            spacing: 16
            MaterialIcon {
                name: entryItem.iconName
                size: entryItem.small ? 20 : 24
                color: AppTheme.ink(entryItem.active ? entryItem.activeTint
                     : (drawer.tableMap && !entryItem.coloured) ? drawer.neutralIcon : entryItem.tint)
            }
            Label {
                text: entryItem.text
                color: AppTheme.ink(entryItem.active ? entryItem.activeTint : entryItem.tint)
                font.bold: entryItem.active
                font.pixelSize: entryItem.small ? 14 : 15
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        onClicked: drawer.run(entry)
    }

    contentItem: ColumnLayout {
        spacing: 0

        // Who is signed in.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 32
            color: AppTheme.dark ? (drawer.tableMap ? "#303030" : "#2A2A2A") : "#F5F5F5"
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: drawer.lineColor }
            ColumnLayout {
                id: header
                anchors.fill: parent
                anchors.margins: 16
                spacing: 6
                PlatformLoadingIndicator { visible: drawerState.staffStatus === "loading" }
                MaterialIcon {
                    objectName: "drawerStaffError"
                    visible: drawerState.staffStatus === "error"
                    name: "error_outline"; size: 32; color: "#F44336"
                }
                Image {
                    visible: drawerState.staffStatus === "ready"
                    source: "qrc:/assets/images/velquarin-icon.png"
                    sourceSize: Qt.size(48, 48)
                    Layout.preferredWidth: 48
                    Layout.preferredHeight: 48
                }
                Label {
                    objectName: "drawerStaffName"
                    visible: drawerState.staffStatus === "ready"
                    text: drawerState.staffName
                    font.pixelSize: 18; font.bold: true
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    visible: drawerState.staffStatus === "ready" && text.length > 0
                    text: drawerState.staffEmail
                    font.pixelSize: 12
                    color: drawer.faintText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
            }
        }

        // On a short screen (800 px) the last entries lie below the fold: a
        // scroll bar that stays shown says there is more.
        Flickable {
            id: entriesFlick
            objectName: "drawerEntries"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: entries.implicitHeight + 16
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                objectName: "drawerScrollBar"
                policy: entriesFlick.contentHeight > entriesFlick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            ColumnLayout {
                id: entries
                y: 8
                width: parent.width
                spacing: 0

                Entry {
                    entry: "timeClock"
                    text: drawerState.clockText
                    iconName: drawerState.clockedIn ? "timer_off" : "timer"
                    coloured: drawerState.clockedIn
                    tint: drawerState.clockedIn ? "#2E7D32" : AppTheme.textOnSurface
                }
                Entry { entry: "orders"; text: "Rechnungen"; iconName: "receipt_long" }
                Entry { entry: "monitor"; text: "Küchen-Monitor"; iconName: "restaurant"; tint: "#F57C00"; coloured: true }
                Separator {}

                ItemDelegate {
                    objectName: "drawer:specialBookings"
                    visible: !drawer.tableMap
                    Layout.fillWidth: true
                    implicitHeight: 44
                    Accessible.name: "Sonderbuchungen"
                    contentItem: RowLayout {
                        spacing: 16
                        MaterialIcon { name: "bookmark_border" }
                        Label { text: "Sonderbuchungen"; font.pixelSize: 15; Layout.fillWidth: true }
                        MaterialIcon { name: drawer.specialBookingsOpen ? "expand_less" : "expand_more" }
                    }
                    onClicked: drawer.specialBookingsOpen = !drawer.specialBookingsOpen
                }
                ColumnLayout {
                    visible: drawer.specialBookingsOpen && !drawer.tableMap
                    spacing: 0
                    Layout.fillWidth: true
                    Entry { small: true; entry: "special:eigenverbrauch"; text: "Eigenverbrauch"; iconName: "local_cafe" }
                    Entry { small: true; entry: "special:personal"; text: "Personal"; iconName: "badge" }
                    Entry { small: true; entry: "special:bruch"; text: "Bruch/Schwund"; iconName: "broken_image" }
                    Entry { small: true; entry: "special:probe"; text: "Verkostung"; iconName: "wine_bar" }
                    Entry { small: true; entry: "special:geschenk"; text: "Marketing"; iconName: "card_giftcard" }
                    Entry { small: true; entry: "special:deposit-return"; text: "Pfandretoure"; iconName: "recycling" }
                    Entry { small: true; entry: "special:voucher"; text: "Gutscheinverkauf"; iconName: "redeem" }
                    Entry {
                        small: true
                        visible: drawerState.cardTopUpVisible && drawer.cardTopUpSheet !== null
                        entry: "cardTopUp"; text: "Kundenkarte aufladen"; iconName: "credit_card"; tint: "#00897B"
                        coloured: true
                    }
                }

                Entry { entry: "shiftClosure"; text: "Zwischenabschluss"; iconName: "hourglass_bottom" }
                Entry { entry: "closing"; text: "Tagesabschluss"; iconName: "event_available" }
                Entry {
                    entry: "expenses"; text: "Ausgaben erfassen"; iconName: "payments"
                    tint: "#1976D2"; activeTint: "#1976D2"; coloured: true
                }
                Entry {
                    visible: drawerState.warehouseVisible
                    entry: "warehouse"; text: "Lager"; iconName: "inventory_2"
                    tint: "#00796B"; activeTint: "#00796B"; coloured: true
                }
                Separator {}
                Entry { entry: "admin"; text: "Administration"; iconName: "admin_panel_settings" }
                Entry { entry: "settings"; text: "Einstellungen"; iconName: "settings" }
                Separator {}
                Entry { entry: "switchUser"; text: "Benutzer wechseln"; iconName: "switch_account" }
                Entry { entry: "switchBranch"; text: "Standort wechseln"; iconName: "store" }
                Separator {}
                Entry { entry: "logout"; text: "Abmelden"; iconName: "logout"; tint: "#D32F2F"; coloured: true }
            }
        }

        Label {
            objectName: "drawerVersion"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 6
            Layout.bottomMargin: 10
            horizontalAlignment: Text.AlignHCenter
            text: drawerState.versionText
            font.pixelSize: 12
            color: drawer.faintText
        }
    }

    ClockOutDialog {
        id: clockOutDialog
        onConfirmed: (breakText) => drawerState.clockOut(breakText)
    }

    // The customer-card top-up in a sheet from the bottom.
    LazyView {
        id: cardTopUpView
        sourceComponent: drawer.cardTopUpSheet
    }
    Binding {
        target: cardTopUpView.item
        when: cardTopUpView.item !== null
        property: "branchId"
        value: drawer.branchId
    }
}
