import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// "/warehouse/<branchId>/stock": scan or type a code, then book the new
// stock ("Bestand setzen") or a goods receipt ("Aufbuchen").
ScreenPage {
    id: page
    objectName: "stockBookingScreen"
    title: "Lagerstand buchen"
    screenState: booking

    StockBookingScreenState {
        id: booking
        branchId: page.route.arguments ? (page.route.arguments.branchId || "") : ""
        onCodeFocusRequested: codeField.forceActiveFocus()
    }

    Keys.onBackPressed: (event) => { event.accepted = true; booking.back() }
    Keys.onEscapePressed: (event) => { event.accepted = true; booking.back() }

    header: WarehouseAppBar { title: "Lagerstand buchen"; onBackClicked: booking.back() }

    BarcodeScanSheet {
        id: scanner
        onScanned: (code) => booking.applyScannedCode(code)
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: content.implicitHeight + 16
        clip: true
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: content
            width: scroller.width
            spacing: 12
            Item { implicitHeight: 4 }
            RowLayout {
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 8
                MaterialIcon { name: "qr_code"; size: 22; color: AppTheme.mutedText }
                TextField {
                    id: codeField
                    objectName: "stockCodeField"
                    Layout.fillWidth: true
                    placeholderText: "Barcode / Artikelnummer"
                    Accessible.name: "Barcode / Artikelnummer"
                    text: booking.codeText
                    onTextEdited: booking.codeText = text
                    EnterKey.type: Qt.EnterKeySearch
                    onAccepted: booking.lookup(text)
                    Component.onCompleted: forceActiveFocus()
                }
                ToolButton {
                    objectName: "stockScanButton"
                    Accessible.name: "Kamera-Scan"
                    ToolTip.visible: hovered
                    ToolTip.text: "Kamera-Scan"
                    contentItem: MaterialIcon { name: "photo_camera"; size: 22 }
                    onClicked: scanner.show()
                }
            }
            Button {
                objectName: "stockLookupButton"
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.fillWidth: true
                enabled: !booking.lookupRunning
                Accessible.name: "Artikel suchen"
                onClicked: booking.lookup(booking.codeText)
                contentItem: RowLayout {
                    spacing: 8
                    Item { Layout.fillWidth: true }
                    BusyIndicator { visible: booking.lookupRunning; running: visible; implicitWidth: 20; implicitHeight: 20 }
                    MaterialIcon { visible: !booking.lookupRunning; name: "search"; size: 20 }
                    Label { text: "Artikel suchen" }
                    Item { Layout.fillWidth: true }
                }
            }
            Pane {
                objectName: "stockArticleCard"
                visible: booking.hasArticle
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.fillWidth: true
                background: Rectangle { radius: AppTheme.cardRadius; color: AppTheme.card; border.color: AppTheme.cardBorder }
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 4
                    Label { objectName: "stockArticleName"; text: booking.articleName; font.bold: true; font.pixelSize: 18; Layout.fillWidth: true; wrapMode: Text.Wrap }
                    Label { objectName: "stockArticleStock"; text: booking.stockLine }
                    Label { text: booking.articleNumberLine; visible: text.length > 0; color: AppTheme.mutedText }
                }
            }
            RowLayout {
                visible: booking.hasArticle
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 0
                Repeater {
                    model: [{ value: "set", label: "Bestand setzen" }, { value: "receive", label: "Aufbuchen" }]
                    delegate: Button {
                        required property var modelData
                        objectName: "stockMode_" + modelData.value
                        Layout.fillWidth: true
                        text: modelData.label
                        Accessible.name: modelData.label
                        checkable: true
                        checked: booking.mode === modelData.value
                        flat: !checked
                        Material.background: checked ? AppTheme.primary : "transparent"
                        Material.foreground: checked ? AppTheme.textOnPrimary : AppTheme.textOnSurface
                        onClicked: booking.mode = modelData.value
                    }
                }
            }
            Label {
                visible: booking.hasArticle
                Layout.leftMargin: 16
                text: booking.quantityLabel
                font.pixelSize: 13
                color: AppTheme.mutedText
            }
            TextField {
                id: quantityField
                objectName: "stockQuantityField"
                visible: booking.hasArticle
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.fillWidth: true
                placeholderText: booking.quantityLabel
                Accessible.name: booking.quantityLabel
                text: booking.quantityText
                onTextEdited: booking.quantityText = text
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                validator: RegularExpressionValidator { regularExpression: /[0-9.,]*/ }
                onAccepted: booking.book()
                onVisibleChanged: if (visible) forceActiveFocus()
            }
            Button {
                objectName: "stockBookButton"
                visible: booking.hasArticle
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.fillWidth: true
                implicitHeight: 52
                Material.background: AppTheme.primary
                enabled: !booking.bookingRunning
                Accessible.name: booking.bookingRunning ? "Buchen..." : "Buchen"
                onClicked: booking.book()
                contentItem: RowLayout {
                    spacing: 8
                    Item { Layout.fillWidth: true }
                    BusyIndicator { visible: booking.bookingRunning; running: visible; implicitWidth: 20; implicitHeight: 20; Material.accent: AppTheme.textOnPrimary }
                    Label { text: booking.bookingRunning ? "Buchen..." : "Buchen"; color: AppTheme.textOnPrimary; font.bold: true }
                    Item { Layout.fillWidth: true }
                }
            }
        }
    }
}
