import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// "/order/<branch>/<seat>" and "/direct-sale/<branch>": taking the order of
// one seat. Wide (800 px and more): catalogue and cart panel side by side;
// narrow: the catalogue above an action bar.
//
// The page declares the screen's shell (seat, branch, leaving) and one part
// per concern, each wired to the shell's session; every sub-view is given
// only its own part.
ScreenPage {
    id: page
    title: "Bestellung"
    objectName: "orderScreen"
    screenState: orderState

    readonly property bool wide: width >= 800
    readonly property var args: route && route.arguments ? route.arguments : ({})

    OrderScreenState {
        id: orderState
        branchId: page.args.branchId || ""
        seatId: page.args.seatId || ""
        onTicketLogRequested: (seatId, seatName) => {
            if (page.StackView.view)
                page.StackView.view.push(Qt.resolvedUrl("BonierProtokollScreen.qml"),
                                         { seatId: seatId, seatName: seatName, branchId: orderState.branchId })
        }
    }
    OrderHeaderPart { id: headerPart; objectName: "orderHeaderPart"; session: orderState.session }
    OrderCatalogPart { id: catalogPart; objectName: "orderCatalogPart"; session: orderState.session }
    OrderDirectSalePart { id: directSalePart; objectName: "orderDirectSalePart"; session: orderState.session }
    OrderCartPart { id: cartPart; objectName: "orderCartPart"; session: orderState.session }
    OrderDialogsPart { id: dialogsPart; objectName: "orderDialogsPart"; session: orderState.session }

    // Scans belong to this page only while no other page lies over it.
    StackView.onStatusChanged: orderState.setPageActive(StackView.status === StackView.Active)

    // The page never closes itself on the back action: it leaves the way "Tische" does.
    focus: true
    // The voucher sale leaves only by its own back arrow.
    Keys.onBackPressed: (event) => { event.accepted = !orderState.isVoucherSale; if (event.accepted) orderState.leave() }
    Keys.onEscapePressed: (event) => { event.accepted = !orderState.isVoucherSale; if (event.accepted) orderState.leave() }

    // Catalogue states.
    ColumnLayout {
        anchors.centerIn: parent
        visible: orderState.catalogStatus !== "ready"
        spacing: 12
        BusyIndicator {
            objectName: "orderCatalogLoading"
            Layout.alignment: Qt.AlignHCenter
            visible: orderState.catalogStatus === "loading"
            running: visible
        }
        MaterialIcon {
            Layout.alignment: Qt.AlignHCenter
            visible: orderState.catalogStatus === "error"
            name: "error"; size: 48; color: AppTheme.error
        }
        Label {
            objectName: "orderCatalogError"
            visible: orderState.catalogStatus === "error"
            text: "Fehler beim Laden: " + orderState.catalogError
        }
        // The header is not shown here: the way back and a retry are.
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            visible: orderState.catalogStatus === "error"
            spacing: 12
            PlatformButton {
                objectName: "orderCatalogBack"
                text: "Tische"
                tapAction: () => orderState.leave()
            }
            PlatformButton {
                objectName: "orderCatalogRetry"
                text: "Erneut versuchen"
                tapAction: () => orderState.retryCatalog()
            }
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        visible: orderState.catalogStatus === "ready" && !orderState.isDirectSale && catalogPart.selectedCategoryId === ""
        spacing: 12
        BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
        Label { objectName: "orderCategoriesLoading"; text: "Kategorien werden geladen..." }
    }

    // The frame.
    ColumnLayout {
        id: frame
        objectName: "orderFrame"
        anchors.fill: parent
        spacing: 0
        visible: orderState.catalogStatus === "ready" && (orderState.isDirectSale || catalogPart.selectedCategoryId !== "")

        OrderHeader {
            Layout.fillWidth: true
            controller: headerPart
            search: catalogPart
            wide: page.wide
            onOtherClientsClicked: otherClientsDialog.open()
            onMenuClicked: drawerSlot.open()
            onTicketLogClicked: orderState.showTicketLog()
            onScannerClicked: orderState.openWarehouseScanner()
            onLeaveClicked: orderState.leave()
            onDirectSaleClicked: orderState.switchToDirectSale()
        }

        // Records of the catalogue the till could not read are left out and named.
        UnreadableNotice {
            objectName: "orderCatalogUnreadable"
            textObjectName: "orderCatalogUnreadableText"
            text: orderState.catalogNotice
            Layout.fillWidth: true
        }

        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Wide: catalogue (flex 7) | 16 | cart panel 350. Direct sale on a
            // narrow screen: the catalogue above a cart panel 300 high.
            GridLayout {
                anchors.fill: parent
                anchors.margins: 16
                rowSpacing: 12
                columnSpacing: 16
                columns: page.wide ? 2 : 1
                visible: page.wide || orderState.isDirectSale
                OrderCatalogPanel {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: !orderState.isDirectSale
                    catalog: catalogPart
                    onProductTapped: (productId) => dialogsPart.tapProduct(productId)
                    onProductPressAndHold: (productId, label) => productDialogs.askQuantity(productId, label)
                }
                DirectSaleCatalog {
                    objectName: "directSaleCatalog"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: orderState.isDirectSale
                    directSale: directSalePart
                    onProductTapped: (productId) => dialogsPart.tapProduct(productId)
                }
                OrderCartPanel {
                    objectName: "orderCartPanel"
                    Layout.preferredWidth: page.wide ? 350 : -1
                    Layout.fillWidth: !page.wide
                    Layout.preferredHeight: page.wide ? -1 : 300
                    Layout.fillHeight: page.wide
                    cart: cartPart
                }
            }

            // Narrow: catalogue above the action bar.
            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                visible: !page.wide && !orderState.isDirectSale
                OrderCatalogPanel {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.margins: 16
                    catalog: catalogPart
                    onProductTapped: (productId) => dialogsPart.tapProduct(productId)
                    onProductPressAndHold: (productId, label) => productDialogs.askQuantity(productId, label)
                }
                OrderActionBar {
                    objectName: "orderActionBar"
                    Layout.fillWidth: true
                    visible: !catalogPart.searchHasFocus
                    cart: cartPart
                    onSummaryClicked: cartSheet.open()
                }
            }
        }

        // A quick swipe to the left leaves the orderState.
        DragHandler {
            id: swipe
            target: null
            yAxis.enabled: false
            property real lastVelocity: 0
            onCentroidChanged: if (active) lastVelocity = centroid.velocity.x
            onActiveChanged: {
                if (!active && lastVelocity < -300)
                    orderState.leave()
                if (!active)
                    lastVelocity = 0
            }
        }
    }

    // While the cart loads nothing under it can be used.
    Rectangle {
        objectName: "orderLoadingLayer"
        anchors.fill: parent
        visible: orderState.loadingCart && orderState.catalogStatus === "ready"
        color: "#66000000"
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; preventStealing: true }
        BusyIndicator { anchors.centerIn: parent; running: parent.visible }
    }

    // A cart the till could not read: shown empty, the next line would be
    // written over the lines it holds. Nothing under it can be used until
    // it reads; the screen's poll and "Erneut laden" read it again.
    Rectangle {
        objectName: "orderCartUnreadable"
        anchors.fill: parent
        visible: orderState.cartError !== "" && !orderState.loadingCart && orderState.catalogStatus === "ready"
        color: "#99000000"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: orderState.cartError
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; preventStealing: true }
        Pane {
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 480)
            Material.elevation: 6
            ColumnLayout {
                anchors.fill: parent
                spacing: 12
                MaterialIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "error"; size: 40; color: AppTheme.error
                }
                Label {
                    objectName: "orderCartUnreadableText"
                    Layout.fillWidth: true
                    text: orderState.cartError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                Label {
                    Layout.fillWidth: true
                    text: "Der Tisch kann erst bearbeitet werden, wenn der Warenkorb gelesen werden kann."
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    opacity: 0.7
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 12
                    PlatformButton {
                        objectName: "orderCartUnreadableBack"
                        text: "Tische"
                        tapAction: () => orderState.leave()
                    }
                    PlatformButton {
                        objectName: "orderCartRetry"
                        text: "Erneut laden"
                        tapAction: () => orderState.retryCart()
                    }
                }
            }
        }
    }

    // While a move or a split runs nothing under it can be used.
    Rectangle {
        objectName: "orderMoveBusy"
        anchors.fill: parent
        visible: orderState.moving
        color: "#66000000"
        Accessible.role: Accessible.StatusBar
        Accessible.name: "Wird umgebucht"
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; preventStealing: true }
        Column {
            anchors.centerIn: parent
            spacing: 12
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
            Label { text: "Wird umgebucht …"; color: "white"; font.bold: true }
        }
    }

    // The voucher-sale seat shows its form instead of catalogue and cart.
    Loader {
        objectName: "voucherSaleLoader"
        anchors.fill: parent
        z: 10
        active: orderState.isVoucherSale
        sourceComponent: VoucherSalePage { sale: orderState.voucherSale }
    }

    OrderDialogs {
        id: productDialogs
        dialogs: dialogsPart
    }

    WarehouseScanSheet {
        id: scanSheet
        sheetState: orderState.scanSheet
        onAboutToShow: orderState.setScanSheetOpen(true)
        onClosed: orderState.setScanSheetOpen(false)
        onChosen: orderState.bookFromScanSheet(orderState.scanSheet)
    }
    Connections {
        target: orderState
        function onScanSheetRequested() { scanSheet.open() }
    }

    // "Umbuchen" and "Splitten".
    SeatPickerDialog { picker: orderState.seatPicker }
    SplitBillDialog { dialogState: orderState.splitDialog }

    // The cart of the narrow layout as a sheet from the bottom; its plus and
    // minus are the cart panel's (a printed unit taken off is queued for
    // its cancellation ticket).
    Drawer {
        Overlay.modal: Rectangle { color: AppTheme.backdrop }
        id: cartSheet
        objectName: "cartSheet"
        edge: Qt.BottomEdge
        width: page.width
        height: Math.min(page.height * 0.8, sheetColumn.implicitHeight + 48)
        ColumnLayout {
            id: sheetColumn
            anchors.fill: parent
            anchors.margins: 16
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                MaterialIcon { name: "shopping_cart"; size: 20 }
                Label { text: "Warenkorb"; font.bold: true; font.pixelSize: 17; Layout.fillWidth: true }
                Label { objectName: "cartSheetTotal"; text: cartPart.totalText; font.bold: true; font.pixelSize: 17 }
            }
            ListView {
                id: sheetList
                objectName: "cartSheetList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: Math.max(80, contentHeight)
                clip: true
                spacing: 8
                model: cartPart.lines
                delegate: OrderLineCard {
                    width: ListView.view.width
                    cart: cartPart
                    index: model.index
                    name: model.name
                    quantity: model.quantity
                    priceText: model.priceText
                    notes: model.notes
                    newLabel: model.newLabel
                    cancelCount: model.cancelCount
                    sides: model.sides
                }
                Label {
                    anchors.centerIn: parent
                    visible: sheetList.count === 0
                    text: "Warenkorb ist leer"
                    color: AppTheme.mutedText
                }
            }
        }
    }

    // The navigation drawer of kiosk mode.
    PosSidebarDrawer {
        id: drawerSlot
        objectName: "orderDrawerSlot"
        branchId: page.args.branchId || ""
        cardTopUpSheet: Component { CardTopUpSheet {} }
    }

    Dialog {
        id: otherClientsDialog
        objectName: "otherClientsDialog"
        anchors.centerIn: parent
        modal: true
        Overlay.modal: Rectangle { color: AppTheme.backdrop }
        title: "Aktive Mitarbeiter (" + (headerPart.otherClients.length + 1) + ")"
        standardButtons: Dialog.Ok
        ColumnLayout {
            width: 300
            spacing: 8
            RowLayout {
                spacing: 12
                Rectangle {
                    width: 36; height: 36; radius: 18; color: "#4CAF50"
                    MaterialIcon { anchors.centerIn: parent; name: "person"; size: 20; color: "white" }
                }
                ColumnLayout {
                    spacing: 0
                    Layout.fillWidth: true
                    Label { text: "Du"; font.bold: true }
                    Label { text: headerPart.currentStaffName; color: AppTheme.mutedText }
                }
                Label {
                    text: "Dieses Gerät"
                    color: "white"; font.pixelSize: 11
                    leftPadding: 8; rightPadding: 8; topPadding: 2; bottomPadding: 2
                    background: Rectangle { radius: 10; color: "#4CAF50" }
                }
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.divider }
            Repeater {
                model: headerPart.otherClients
                delegate: RowLayout {
                    required property var modelData
                    spacing: 12
                    Rectangle {
                        width: 36; height: 36; radius: 18; color: "#2196F3"
                        MaterialIcon { anchors.centerIn: parent; name: "person"; size: 20; color: "white" }
                    }
                    ColumnLayout {
                        spacing: 0
                        Label { text: modelData.staffName; font.bold: true }
                        Label { text: "Anderes Gerät"; color: AppTheme.mutedText }
                    }
                }
            }
        }
    }
}
