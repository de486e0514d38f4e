import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// "/warehouse/<branchId>/label": article labels on the built-in printer of a
// hand-held.
ScreenPage {
    id: page
    objectName: "labelPrintScreen"
    title: "Etikett drucken"
    screenState: labels

    LabelPrintScreenState {
        id: labels
        branchId: page.route.arguments ? (page.route.arguments.branchId || "") : ""
    }

    Keys.onBackPressed: (event) => { event.accepted = true; labels.back() }
    Keys.onEscapePressed: (event) => { event.accepted = true; labels.back() }

    header: WarehouseAppBar { title: "Etikett drucken"; onBackClicked: labels.back() }

    BarcodeScanSheet {
        id: scanner
        onScanned: (code) => labels.applyScannedCode(code)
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
                MaterialIcon { name: "search"; size: 22; color: AppTheme.mutedText }
                TextField {
                    objectName: "labelCodeField"
                    Layout.fillWidth: true
                    placeholderText: "Barcode / Artikelnummer / Name"
                    Accessible.name: "Barcode / Artikelnummer / Name"
                    text: labels.codeText
                    onTextEdited: labels.codeText = text
                    EnterKey.type: Qt.EnterKeySearch
                    onAccepted: labels.lookup(text)
                    Component.onCompleted: forceActiveFocus()
                }
                ToolButton {
                    objectName: "labelScanButton"
                    Accessible.name: "Kamera-Scan"
                    ToolTip.visible: hovered
                    ToolTip.text: "Kamera-Scan"
                    contentItem: MaterialIcon { name: "photo_camera"; size: 22 }
                    onClicked: scanner.show()
                }
            }
            Button {
                objectName: "labelLookupButton"
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.fillWidth: true
                enabled: !labels.lookupRunning
                Accessible.name: "Artikel suchen"
                onClicked: labels.lookup(labels.codeText)
                contentItem: RowLayout {
                    spacing: 8
                    Item { Layout.fillWidth: true }
                    BusyIndicator { visible: labels.lookupRunning; running: visible; implicitWidth: 20; implicitHeight: 20 }
                    MaterialIcon { visible: !labels.lookupRunning; name: "search"; size: 20 }
                    Label { text: "Artikel suchen" }
                    Item { Layout.fillWidth: true }
                }
            }
            Pane {
                objectName: "labelArticleCard"
                visible: labels.hasArticle
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.fillWidth: true
                background: Rectangle { radius: AppTheme.cardRadius; color: AppTheme.card; border.color: AppTheme.cardBorder }
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 4
                    Label { text: labels.articleName; font.bold: true; font.pixelSize: 18; Layout.fillWidth: true; wrapMode: Text.Wrap }
                    Label { text: labels.eanLine }
                    Label { text: labels.articleNumberLine }
                }
            }
            Label {
                visible: labels.hasArticle
                Layout.leftMargin: 16
                text: "Codequelle"
                font.bold: true
            }
            RowLayout {
                visible: labels.hasArticle
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 0
                Repeater {
                    model: [{ value: "barcode", label: "EAN" }, { value: "articleNumber", label: "Art.-Nr." }]
                    delegate: Button {
                        required property var modelData
                        objectName: "labelSource_" + modelData.value
                        Layout.fillWidth: true
                        text: modelData.label
                        Accessible.name: modelData.label
                        enabled: modelData.value === "barcode" ? labels.eanSourceEnabled : labels.numberSourceEnabled
                        checkable: true
                        checked: labels.codeSource === modelData.value
                        flat: !checked
                        Material.background: checked ? AppTheme.primary : "transparent"
                        Material.foreground: checked ? AppTheme.textOnPrimary : AppTheme.textOnSurface
                        onClicked: labels.codeSource = modelData.value
                    }
                }
            }
            RowLayout {
                visible: labels.hasArticle
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 12
                Label { text: "Kopien"; Layout.fillWidth: true }
                ToolButton {
                    objectName: "labelCopiesMinus"
                    Accessible.name: "Weniger Kopien"
                    enabled: labels.copies > 1
                    contentItem: MaterialIcon { name: "remove_circle_outline"; size: 24 }
                    onClicked: labels.changeCopies(-1)
                }
                Label { objectName: "labelCopies"; text: labels.copies; font.bold: true; font.pixelSize: 18 }
                ToolButton {
                    objectName: "labelCopiesPlus"
                    Accessible.name: "Mehr Kopien"
                    enabled: labels.copies < 20
                    contentItem: MaterialIcon { name: "add_circle_outline"; size: 24 }
                    onClicked: labels.changeCopies(1)
                }
            }
            Button {
                objectName: "labelPrintButton"
                visible: labels.hasArticle
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.fillWidth: true
                implicitHeight: 52
                Material.background: AppTheme.primary
                enabled: !labels.printing
                Accessible.name: labels.printing ? "Drucke..." : "Etikett drucken"
                onClicked: labels.print()
                contentItem: RowLayout {
                    spacing: 8
                    Item { Layout.fillWidth: true }
                    BusyIndicator { visible: labels.printing; running: visible; implicitWidth: 20; implicitHeight: 20; Material.accent: AppTheme.textOnPrimary }
                    Label { text: labels.printing ? "Drucke..." : "Etikett drucken"; color: AppTheme.textOnPrimary; font.bold: true }
                    Item { Layout.fillWidth: true }
                }
            }
        }
    }
}
