import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// "/invoices/<branchId>/capture": photographs the pages of a supplier
// invoice, puts them in order and hands them to recognition; the review of
// the recognised invoice then takes this page's place.
ScreenPage {
    id: page
    objectName: "invoiceCaptureScreen"
    title: "Rechnung scannen"
    screenState: capture

    InvoiceCaptureScreenState {
        id: capture
        branchId: page.route.arguments ? (page.route.arguments.branchId || "") : ""
    }

    focus: true
    Keys.onBackPressed: (event) => { event.accepted = true; capture.back() }
    Keys.onEscapePressed: (event) => { event.accepted = true; capture.back() }

    // A small round button on a thumbnail; without an action it is dimmer.
    component ThumbButton: RoundButton {
        property string glyph
        property bool active: true
        // A move that is not possible is no action.
        enabled: active
        implicitWidth: 36
        implicitHeight: 36
        padding: 0
        opacity: active ? 1 : 0.35
        Material.background: "#CC000000"
        contentItem: MaterialIcon { name: parent.glyph; size: 18; color: "white" }
    }

    header: ToolBar {
        background: Rectangle {
            color: AppTheme.surface
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.divider }
        }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "invoiceCaptureBack"
                Accessible.name: "Zurück"
                enabled: !capture.busy
                contentItem: MaterialIcon { name: "arrow_back"; size: 22; opacity: parent.enabled ? 1 : 0.4 }
                onClicked: capture.back()
            }
            Label {
                text: "Rechnung scannen"
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
                Layout.fillWidth: true
                leftPadding: 8
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // ---- no pages yet ----
        ColumnLayout {
            objectName: "invoiceCaptureEmpty"
            visible: capture.pageCount === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 24
            spacing: 12
            Item { Layout.fillHeight: true }
            MaterialIcon {
                name: "document_scanner"
                size: 96
                color: AppTheme.primary
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                text: "Rechnung fotografieren"
                font.pixelSize: 22
                font.bold: true
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                text: "Bis zu 8 Seiten — QV erkennt Lieferant, Positionen und schlägt Konten + Lager-Match vor."
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: AppTheme.mutedText
                Layout.fillWidth: true
                Layout.maximumWidth: 480
                Layout.alignment: Qt.AlignHCenter
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                spacing: 12
                Button {
                    objectName: "invoiceCaptureCamera"
                    text: "Kamera"
                    Accessible.name: text
                    highlighted: true
                    Material.accent: AppTheme.buttonFill
                    onClicked: capture.takePicture()
                }
                Button {
                    objectName: "invoiceCaptureGalleryEmpty"
                    text: "Galerie"
                    Accessible.name: text
                    flat: true
                    background: Rectangle {
                        radius: AppTheme.buttonRadius
                        color: "transparent"
                        border.color: AppTheme.divider
                        implicitHeight: 40
                    }
                    onClicked: capture.pickFromGallery()
                }
            }
            Item { Layout.fillHeight: true }
        }

        // ---- the pages ----
        GridView {
            id: grid
            objectName: "invoiceCaptureGrid"
            visible: capture.pageCount > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 12
            clip: true
            cellWidth: width / 2
            cellHeight: cellWidth / 0.7
            model: capture.pages
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                id: cell
                required property var modelData
                required property int index
                width: grid.cellWidth
                height: grid.cellHeight

                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 6
                    radius: AppTheme.cardRadius
                    color: AppTheme.card
                    border.color: AppTheme.cardBorder
                    clip: true

                    Image {
                        anchors.fill: parent
                        anchors.margins: 1
                        source: cell.modelData.image
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        sourceSize.width: 600
                        Accessible.role: Accessible.Graphic
                        Accessible.name: cell.modelData.badge
                    }
                    Rectangle {
                        x: 8
                        y: 8
                        radius: 8
                        color: "#CC000000"
                        width: badge.implicitWidth + 16
                        height: badge.implicitHeight + 8
                        Label {
                            id: badge
                            anchors.centerIn: parent
                            objectName: "invoicePageBadge" + cell.index
                            text: cell.modelData.badge
                            color: "white"
                            font.bold: true
                        }
                    }
                    ThumbButton {
                        objectName: "invoicePageRemove" + cell.index
                        anchors.top: parent.top
                        anchors.right: parent.right
                        anchors.margins: 6
                        glyph: "close"
                        Material.background: "#E53935"
                        Accessible.name: cell.modelData.badge + " entfernen"
                        onClicked: capture.removePage(cell.index)
                    }
                    RowLayout {
                        anchors.bottom: parent.bottom
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottomMargin: 6
                        spacing: 16
                        ThumbButton {
                            objectName: "invoicePageEarlier" + cell.index
                            glyph: "arrow_back"
                            active: cell.modelData.canMoveEarlier
                            Accessible.name: cell.modelData.badge + " nach vorne"
                            onClicked: if (active) capture.movePage(cell.index, -1)
                        }
                        ThumbButton {
                            objectName: "invoicePageLater" + cell.index
                            glyph: "arrow_forward"
                            active: cell.modelData.canMoveLater
                            Accessible.name: cell.modelData.badge + " nach hinten"
                            onClicked: if (active) capture.movePage(cell.index, 1)
                        }
                    }
                }
            }
        }

        // ---- progress ----
        RowLayout {
            objectName: "invoiceCaptureProgress"
            visible: capture.progressText.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 12
            BusyIndicator { running: parent.visible; implicitWidth: 24; implicitHeight: 24 }
            Label {
                objectName: "invoiceCaptureProgressText"
                text: capture.progressText
                Layout.fillWidth: true
                wrapMode: Text.Wrap
            }
        }

        // ---- bottom bar ----
        Pane {
            Layout.fillWidth: true
            padding: 12
            background: Rectangle {
                color: AppTheme.surface
                Rectangle { width: parent.width; height: 1; color: AppTheme.divider }
            }
            ColumnLayout {
                width: parent.width
                spacing: 8
                RowLayout {
                    visible: capture.pageCount > 0
                    Layout.fillWidth: true
                    spacing: 12
                    Button {
                        objectName: "invoiceCaptureMore"
                        Layout.fillWidth: true
                        text: "Weitere Seite"
                        Accessible.name: text
                        enabled: !capture.busy
                        flat: true
                        background: Rectangle {
                            radius: AppTheme.buttonRadius
                            color: "transparent"
                            border.color: AppTheme.divider
                            implicitHeight: 40
                        }
                        onClicked: capture.takePicture()
                    }
                    Button {
                        objectName: "invoiceCaptureGallery"
                        Layout.fillWidth: true
                        text: "Galerie"
                        Accessible.name: text
                        enabled: !capture.busy
                        flat: true
                        background: Rectangle {
                            radius: AppTheme.buttonRadius
                            color: "transparent"
                            border.color: AppTheme.divider
                            implicitHeight: 40
                        }
                        onClicked: capture.pickFromGallery()
                    }
                }
                Button {
                    objectName: "invoiceCaptureStart"
                    Layout.fillWidth: true
                    highlighted: true
                    Material.accent: AppTheme.buttonFill
                    enabled: capture.canScan
                    text: capture.scanLabel
                    Accessible.name: text
                    onClicked: capture.startScan()
                }
            }
        }
    }
}
