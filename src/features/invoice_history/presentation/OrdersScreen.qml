import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// "/orders/<branchId>": the invoice history. The list with filter chips and
// search; an invoice in detail (full height below 900 px, two cards from
// 900 px on) with reprint, A4 invoice, receipt link and the corrections.
ScreenPage {
    id: page
    objectName: "ordersScreen"
    title: "Rechnungen"
    screenState: ordersState

    // The whole window decides: two cards from 900 px on.
    readonly property bool wide: (Window.window ? Window.window.width : width) >= 900
    readonly property var detail: detailPart.detail

    OrdersScreenState {
        id: ordersState
        branchId: page.route.arguments ? (page.route.arguments.branchId || "") : ""
    }
    InvoiceDetailPart { id: detailPart; objectName: "invoiceDetail"; screen: ordersState }

    focus: true
    Keys.onBackPressed: (event) => { event.accepted = true; ordersState.back(page.wide) }
    Keys.onEscapePressed: (event) => { event.accepted = true; ordersState.back(page.wide) }

    header: ToolBar {
        background: Rectangle {
            color: AppTheme.surface
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.divider }
        }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "ordersBack"
                Accessible.name: "Zurück"
                contentItem: MaterialIcon { name: "arrow_back"; size: 22 }
                onClicked: ordersState.back(page.wide)
            }
            Label {
                text: "Rechnungen"
                font.pixelSize: 20
                font.bold: true
                Layout.fillWidth: true
                leftPadding: 12
            }
            ToolButton {
                objectName: "ordersReload"
                Accessible.name: "Aktualisieren"
                contentItem: MaterialIcon { name: "refresh"; size: 22 }
                onClicked: ordersState.reload()
            }
        }
    }

    OrderCorrectionDialogs { id: dialogs; invoice: detailPart }

    PlatformLoadingIndicator {
        anchors.centerIn: parent
        visible: ordersState.status === OrdersScreenState.Loading
    }

    ColumnLayout {
        objectName: "ordersError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 480)
        visible: ordersState.status === OrdersScreenState.Error
        spacing: 12
        MaterialIcon { name: "error_outline"; size: 64; color: "#E53935"; Layout.alignment: Qt.AlignHCenter }
        Label {
            objectName: "ordersErrorText"
            text: ordersState.errorText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        Button {
            objectName: "ordersRetry"
            text: "Erneut versuchen"
            Accessible.name: text
            Layout.alignment: Qt.AlignHCenter
            onClicked: ordersState.reload()
        }
    }

    // ---- the list ----
    ColumnLayout {
        objectName: "ordersListView"
        anchors.fill: parent
        visible: ordersState.status === OrdersScreenState.Data && !ordersState.hasSelection
        spacing: 0

        // Invoices the till could not read are left out of the list and named.
        UnreadableNotice {
            objectName: "ordersUnreadable"
            textObjectName: "ordersUnreadableText"
            text: ordersState.unreadableNotice
            Layout.fillWidth: true
        }

        Flickable {
            Layout.fillWidth: true
            Layout.preferredHeight: chips.implicitHeight + 16
            contentWidth: chips.implicitWidth + 32
            flickableDirection: Flickable.HorizontalFlick
            clip: true
            Row {
                id: chips
                x: 16
                y: 8
                spacing: 8
                Repeater {
                    model: [{ label: "Alle", key: "all" }, { label: "Heute", key: "today" },
                            { label: "Bezahlt", key: "paid" }, { label: "Storniert", key: "canceled" }]
                    delegate: Button {
                        required property var modelData
                        objectName: "ordersFilter_" + modelData.key
                        text: modelData.label
                        // Highlighted alone: a checked Material button draws its label
                        // in the accent colour on the accent, unreadable in the dark theme.
                        highlighted: ordersState.filter === modelData.key
                        Material.accent: AppTheme.buttonFill
                        Accessible.name: text
                        // The chosen filter, told as the one drawn highlighted.
                        Accessible.selectable: true
                        Accessible.selected: highlighted
                        onClicked: ordersState.filter = modelData.key
                    }
                }
            }
        }

        TextField {
            id: searchField
            objectName: "ordersSearch"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            placeholderText: "Suche nach Rechnung, Tisch, Mitarbeiter..."
            Accessible.name: "Suche nach Rechnung, Tisch, Mitarbeiter"
            leftPadding: 40
            rightPadding: 40
            onTextEdited: ordersState.searchTextEdited(text)
            MaterialIcon { name: "search"; size: 20; anchors.left: parent.left; anchors.leftMargin: 12; anchors.verticalCenter: parent.verticalCenter }
            ToolButton {
                objectName: "ordersSearchClear"
                visible: ordersState.searchQuery !== ""
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: "Suche leeren"
                contentItem: MaterialIcon { name: "close"; size: 18 }
                onClicked: { searchField.text = ""; ordersState.clearSearch() }
            }
        }

        ListView {
            id: list
            objectName: "ordersList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 16
            clip: true
            spacing: 8
            model: ordersState.orders
            boundsBehavior: Flickable.DragOverBounds
            // Pulled down far enough: the list is asked again.
            onDragEnded: if (contentY < -70) ordersState.pullToRefresh()
            header: Item {
                width: list.width
                height: ordersState.refreshing ? 40 : 0
                PlatformLoadingIndicator { anchors.centerIn: parent; visible: ordersState.refreshing }
            }
            delegate: ItemDelegate {
                id: card
                required property string orderId
                required property string number
                required property string badge
                required property string badgeTone
                required property string place
                required property string staff
                required property string time
                required property string amount
                required property bool selected
                objectName: "ordersCard_" + number
                width: list.width
                padding: 16
                Accessible.name: number + ", " + badge + ", " + amount
                background: Rectangle {
                    radius: 12
                    color: card.selected ? (AppTheme.dark ? Qt.rgba(0.05, 0.28, 0.63, 0.35) : "#E3F2FD") : "transparent"
                    border.width: card.selected ? 2 : 1
                    border.color: card.selected ? "#1E88E5" : AppTheme.divider
                }
                contentItem: ColumnLayout {
                    spacing: 6
                    RowLayout {
                        Label { text: card.number; font.pixelSize: 18; font.bold: true; Layout.fillWidth: true }
                        OrderStatusBadge { text: card.badge; tone: card.badgeTone }
                    }
                    RowLayout {
                        spacing: 4
                        MaterialIcon { name: "table_restaurant"; size: 16 }
                        Label { text: card.place; elide: Text.ElideRight; Layout.maximumWidth: card.width / 2 }
                        Item { width: 12 }
                        MaterialIcon { name: "person"; size: 16 }
                        Label { text: card.staff; elide: Text.ElideRight; Layout.fillWidth: true }
                    }
                    RowLayout {
                        Label { text: card.time; font.pixelSize: 12; color: AppTheme.mutedText; Layout.fillWidth: true }
                        Label { text: card.amount; font.pixelSize: 18; font.bold: true }
                    }
                }
                onClicked: ordersState.selectOrder(orderId)
            }
            ColumnLayout {
                objectName: "ordersEmpty"
                visible: ordersState.orderCount === 0
                anchors.horizontalCenter: parent.horizontalCenter
                y: page.height / 4 - height / 2
                MaterialIcon { name: "receipt_long"; size: 64; Layout.alignment: Qt.AlignHCenter; color: AppTheme.mutedText }
                Label { text: "Keine Rechnungen gefunden"; font.pixelSize: 18; Layout.alignment: Qt.AlignHCenter }
                Label { text: "Ziehe zum Aktualisieren"; font.pixelSize: 14; color: AppTheme.mutedText; Layout.alignment: Qt.AlignHCenter }
            }
        }
    }

    // ---- narrow detail ----
    Rectangle {
        objectName: "ordersNarrowDetail"
        anchors.fill: parent
        visible: ordersState.status === OrdersScreenState.Data && ordersState.hasSelection && !page.wide
        color: AppTheme.dark ? "#121212" : "#F2F2F2"

        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: headerRow.implicitHeight + 32
                color: AppTheme.card
                RowLayout {
                    id: headerRow
                    anchors.fill: parent
                    anchors.leftMargin: 20
                    anchors.rightMargin: 20
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Label { objectName: "ordersDetailNumber"; text: page.detail.number || ""; font.pixelSize: 24; font.bold: true }
                        Label { text: page.detail.time || ""; font.pixelSize: 14 }
                    }
                    OrderStatusBadge { objectName: "ordersDetailBadge"; text: page.detail.badge || ""; tone: page.detail.badgeTone || "" }
                }
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                ColumnLayout {
                    width: parent.width - 32
                    x: 16
                    spacing: 16
                    Item { height: 1 }
                    Repeater {
                        model: ["Information", "Positionen", "Summen"]
                        delegate: Pane {
                            required property string modelData
                            Layout.fillWidth: true
                            padding: 16
                            background: Rectangle { radius: 12; color: AppTheme.card; border.color: AppTheme.cardBorder }
                            ColumnLayout {
                                width: parent.width
                                spacing: 12
                                Label { text: modelData; font.bold: true; font.pixelSize: 16 }
                                OrderDetailRows {
                                    Layout.fillWidth: true
                                    visible: modelData !== "Positionen"
                                    model: modelData === "Information" ? (page.detail.info || []) : (page.detail.totals || [])
                                    grandTotal: modelData === "Summen" ? (page.detail.grandTotal || "") : ""
                                }
                                OrderItemRows {
                                    Layout.fillWidth: true
                                    visible: modelData === "Positionen"
                                    items: page.detail.items || []
                                }
                            }
                        }
                    }
                    Button {
                        objectName: "ordersActionsButton"
                        Layout.fillWidth: true
                        text: "Aktionen"
                        highlighted: true
                        Material.accent: AppTheme.buttonFill
                        topPadding: 14
                        bottomPadding: 14
                        Accessible.name: text
                        onClicked: sheet.open()
                    }
                    Item { height: 8 }
                }
            }
        }
    }

    Drawer {
        Overlay.modal: Rectangle { color: AppTheme.backdrop }
        id: sheet
        objectName: "ordersActionSheet"
        edge: Qt.BottomEdge
        width: page.width
        height: Math.min(sheetContent.implicitHeight + 48, page.height)
        background: Rectangle { color: AppTheme.dialog; radius: 16 }
        ColumnLayout {
            id: sheetContent
            anchors.fill: parent
            anchors.margins: 16
            spacing: 12
            Label { text: "Aktionen"; font.bold: true; font.pixelSize: 16 }
            OrderActionButtons { invoice: detailPart; prefix: "ordersSheet"; Layout.fillWidth: true; spacing: 8 }
        }
    }

    // ---- wide detail ----
    RowLayout {
        objectName: "ordersWideDetail"
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16
        visible: ordersState.status === OrdersScreenState.Data && ordersState.hasSelection && page.wide

        Pane {
            objectName: "ordersProductsCard"
            Layout.preferredWidth: (parent.width - 16) * 2 / 5
            Layout.fillHeight: true
            Layout.alignment: Qt.AlignTop
            padding: 0
            background: Rectangle { radius: 16; color: AppTheme.card; border.color: AppTheme.cardBorder }
            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                RowLayout {
                    Layout.margins: 20
                    spacing: 8
                    ToolButton {
                        objectName: "ordersDetailBack"
                        Accessible.name: "Zurück zur Liste"
                        contentItem: MaterialIcon { name: "arrow_back"; size: 22 }
                        onClicked: ordersState.clearSelection()
                    }
                    MaterialIcon { name: "shopping_bag"; size: 22 }
                    Label { text: "Produkte"; font.bold: true; font.pixelSize: 20 }
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.divider }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    contentWidth: availableWidth
                    visible: (page.detail.items || []).length > 0
                    OrderItemRows { x: 20; y: 20; width: parent.width - 40; items: page.detail.items || [] }
                }
                ColumnLayout {
                    visible: (page.detail.items || []).length === 0
                    Layout.alignment: Qt.AlignCenter
                    Layout.fillHeight: true
                    MaterialIcon { name: "shopping_bag"; size: 64; Layout.alignment: Qt.AlignHCenter; color: AppTheme.mutedText }
                    Label { text: "Keine Produkte"; font.pixelSize: 18 }
                }
            }
        }

        Pane {
            objectName: "ordersSummaryCard"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.alignment: Qt.AlignTop
            padding: 0
            background: Rectangle { radius: 16; color: AppTheme.card; border.color: AppTheme.cardBorder }
            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                RowLayout {
                    Layout.margins: 20
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Label { text: page.detail.number || ""; font.pixelSize: 24; font.bold: true }
                        Label { text: page.detail.time || ""; font.pixelSize: 14 }
                    }
                    OrderStatusBadge { text: page.detail.badge || ""; tone: page.detail.badgeTone || "" }
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.divider }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    contentWidth: availableWidth
                    ColumnLayout {
                        x: 20
                        width: parent.width - 40
                        spacing: 12
                        Item { height: 8 }
                        Label { text: "Information"; font.bold: true; font.pixelSize: 16 }
                        OrderDetailRows { Layout.fillWidth: true; model: page.detail.info || [] }
                        Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.divider }
                        Label { text: "Summen"; font.bold: true; font.pixelSize: 16 }
                        OrderDetailRows { Layout.fillWidth: true; model: page.detail.totals || [] }
                        Item { height: 4 }
                    }
                }
                // The total stays in view below the figures that scroll
                // (at 1280×800 the actions leave them a short box).
                OrderDetailRows {
                    objectName: "ordersGrandTotal"
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Layout.topMargin: 8
                    Layout.bottomMargin: 8
                    grandTotal: page.detail.grandTotal || ""
                }
                // The actions stay in view below the figures, which scroll.
                Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.divider }
                ColumnLayout {
                    objectName: "ordersActions"
                    Layout.fillWidth: true
                    Layout.margins: 20
                    Layout.topMargin: 12
                    spacing: 12
                    Label { text: "Aktionen"; font.bold: true; font.pixelSize: 16 }
                    // Two columns leave the figures above the height to show every row.
                    OrderActionButtons { invoice: detailPart; prefix: "orders"; columns: 2; Layout.fillWidth: true }
                }
            }
        }
    }
}
