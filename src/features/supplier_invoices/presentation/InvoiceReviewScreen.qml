import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// "/invoices/<branchId>/<invoiceId>": one recognised supplier invoice for
// checking, read-only; "Erneut scannen" has the stored pages read again.
ScreenPage {
    id: page
    objectName: "invoiceReviewScreen"
    title: "Rechnung prüfen"
    screenState: review

    InvoiceReviewScreenState {
        id: review
        invoiceId: page.route.arguments ? (page.route.arguments.invoiceId || "") : ""
    }

    readonly property var inv: review.invoice

    focus: true
    Keys.onBackPressed: (event) => { event.accepted = true; review.back() }
    Keys.onEscapePressed: (event) => { event.accepted = true; review.back() }

    component Card: Pane {
        Layout.fillWidth: true
        padding: 16
        background: Rectangle { radius: AppTheme.cardRadius; color: AppTheme.card; border.color: AppTheme.cardBorder }
    }
    component TotalRow: RowLayout {
        property string label
        property string amount
        property bool emphasise: false
        Layout.fillWidth: true
        Label { text: parent.label; font.pixelSize: parent.emphasise ? 18 : 14; Layout.fillWidth: true }
        Label { text: parent.amount; font.pixelSize: parent.emphasise ? 18 : 14; font.bold: parent.emphasise }
    }

    header: ToolBar {
        background: Rectangle {
            color: AppTheme.surface
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.divider }
        }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "invoiceReviewBack"
                Accessible.name: "Zurück"
                contentItem: MaterialIcon { name: "arrow_back"; size: 22 }
                onClicked: review.back()
            }
            Label {
                text: "Rechnung prüfen"
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
                Layout.fillWidth: true
                leftPadding: 8
            }
            ToolButton {
                objectName: "invoiceReviewRescan"
                Accessible.name: "Erneut scannen"
                ToolTip.text: "Erneut scannen"
                ToolTip.visible: hovered
                enabled: !review.rescanning
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    MaterialIcon { anchors.centerIn: parent; visible: !review.rescanning; name: "refresh"; size: 22 }
                    BusyIndicator { anchors.fill: parent; visible: review.rescanning; running: visible }
                }
                onClicked: review.rescan()
            }
        }
    }

    BusyIndicator {
        objectName: "invoiceReviewLoading"
        anchors.centerIn: parent
        visible: review.view === InvoiceReviewScreenState.Loading
        running: visible
    }

    // ---- load failed ----
    ColumnLayout {
        objectName: "invoiceReviewError"
        visible: review.view === InvoiceReviewScreenState.Error
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        spacing: 12
        MaterialIcon { name: "error_outline"; size: 64; color: AppTheme.error; Layout.alignment: Qt.AlignHCenter }
        Label { text: "Konnte Rechnung nicht laden"; font.pixelSize: 20; font.bold: true; Layout.alignment: Qt.AlignHCenter }
        Label {
            objectName: "invoiceReviewErrorText"
            text: review.errorText
            font.pixelSize: 12
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        Button {
            objectName: "invoiceReviewRetry"
            text: "Erneut versuchen"
            Accessible.name: text
            highlighted: true
            Material.accent: AppTheme.buttonFill
            Layout.alignment: Qt.AlignHCenter
            onClicked: review.retry()
        }
    }

    // ---- the invoice ----
    Flickable {
        id: flick
        objectName: "invoiceReviewFlick"
        visible: review.view === InvoiceReviewScreenState.Invoice
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: Math.min(flick.width - 32, 820)
            spacing: 12

            // Status banner
            Pane {
                id: banner
                objectName: "invoiceReviewBanner"
                readonly property string tone: page.inv.bannerTone || "neutral"
                readonly property color ink: tone === "highlight" ? AppTheme.textOnPrimary
                                           : tone === "error" ? AppTheme.textOnError : AppTheme.textOnSurface
                Layout.fillWidth: true
                padding: 16
                background: Rectangle {
                    radius: AppTheme.cardRadius
                    color: banner.tone === "highlight" ? AppTheme.primary
                         : banner.tone === "error" ? AppTheme.error : AppTheme.fieldFill
                    border.color: banner.tone === "neutral" ? AppTheme.cardBorder : "transparent"
                }
                RowLayout {
                    width: parent.width
                    spacing: 12
                    MaterialIcon {
                        name: banner.tone === "highlight" ? "fact_check"
                            : banner.tone === "error" ? "block" : "hourglass_empty"
                        size: 26
                        color: banner.ink
                    }
                    Label {
                        objectName: "invoiceReviewStatus"
                        text: page.inv.bannerLabel || ""
                        font.pixelSize: 20
                        font.bold: true
                        color: banner.ink
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "invoiceReviewConfidence"
                        visible: text.length > 0
                        text: page.inv.confidence || ""
                        color: banner.ink
                    }
                }
            }

            // Header
            Card {
                objectName: "invoiceReviewHeader"
                ColumnLayout {
                    width: parent.width
                    spacing: 8
                    Label {
                        objectName: "invoiceReviewSupplier"
                        text: page.inv.supplier || ""
                        font.pixelSize: 22
                        font.bold: true
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        Repeater {
                            model: page.inv.chips || []
                            delegate: Rectangle {
                                required property string modelData
                                radius: 8
                                color: AppTheme.fieldFill
                                border.color: AppTheme.fieldBorder
                                width: chip.implicitWidth + 16
                                height: chip.implicitHeight + 8
                                Label { id: chip; anchors.centerIn: parent; text: parent.modelData; font.pixelSize: 12 }
                            }
                        }
                    }
                    Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.divider }
                    TotalRow { label: "Netto"; amount: page.inv.net || "" }
                    TotalRow { objectName: "invoiceReviewGross"; label: "Brutto"; amount: page.inv.gross || ""; emphasise: true }
                }
            }

            // Suggested account group
            Pane {
                objectName: "invoiceReviewAccount"
                visible: page.inv.hasAccount === true
                Layout.fillWidth: true
                padding: 16
                background: Rectangle { radius: AppTheme.cardRadius; color: AppTheme.secondary; opacity: AppTheme.dark ? 0.6 : 0.25 }
                RowLayout {
                    width: parent.width
                    spacing: 12
                    MaterialIcon { name: "account_tree"; size: 26 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { text: "QV-Vorschlag: Kontengruppe"; font.pixelSize: 12; Layout.fillWidth: true }
                        Label { text: page.inv.accountLabel || ""; font.pixelSize: 18; font.bold: true; wrapMode: Text.Wrap; Layout.fillWidth: true }
                    }
                    Label { text: page.inv.accountConfidence || ""; font.bold: true }
                }
            }

            // Positions
            Card {
                objectName: "invoiceReviewPositions"
                ColumnLayout {
                    width: parent.width
                    spacing: 8
                    Label {
                        visible: (page.inv.positionCount || 0) === 0
                        text: "Keine Positionen erkannt."
                    }
                    RowLayout {
                        visible: (page.inv.positionCount || 0) > 0
                        Layout.fillWidth: true
                        Label { text: "Positionen"; font.pixelSize: 18; font.bold: true; Layout.fillWidth: true }
                        Label { text: String(page.inv.positionCount || 0); color: AppTheme.mutedText }
                    }
                    Repeater {
                        model: page.inv.positions || []
                        delegate: ColumnLayout {
                            id: position
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            spacing: 4
                            Rectangle { visible: position.index > 0; Layout.fillWidth: true; height: 1; color: AppTheme.divider }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 12
                                Label { text: position.modelData.number; Layout.alignment: Qt.AlignTop }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label { text: position.modelData.description; wrapMode: Text.Wrap; Layout.fillWidth: true }
                                    Label {
                                        text: position.modelData.subtitle
                                        font.pixelSize: 12
                                        color: AppTheme.mutedText
                                        wrapMode: Text.Wrap
                                        Layout.fillWidth: true
                                    }
                                }
                                Label { text: position.modelData.total; Layout.alignment: Qt.AlignTop }
                            }
                            Rectangle {
                                visible: position.modelData.hasBadge === true
                                Layout.leftMargin: 28
                                radius: 8
                                color: Qt.rgba(0.42, 0.45, 0.5, AppTheme.dark ? 0.6 : 0.2)
                                implicitWidth: badgeRow.implicitWidth + 16
                                implicitHeight: badgeRow.implicitHeight + 8
                                RowLayout {
                                    id: badgeRow
                                    anchors.centerIn: parent
                                    spacing: 6
                                    MaterialIcon { name: "inventory_2"; size: 16 }
                                    Label { text: position.modelData.badgeReason || ""; font.pixelSize: 12 }
                                    Label { text: position.modelData.badgeConfidence || ""; font.pixelSize: 12 }
                                    Label {
                                        visible: text.length > 0
                                        text: position.modelData.badgeDelta || ""
                                        font.pixelSize: 12
                                        font.bold: true
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // Tax lines
            Card {
                objectName: "invoiceReviewTaxes"
                visible: (page.inv.taxLines || []).length > 0
                ColumnLayout {
                    width: parent.width
                    spacing: 6
                    Label { text: "Steuern"; font.pixelSize: 18; font.bold: true }
                    Repeater {
                        model: page.inv.taxLines || []
                        delegate: RowLayout {
                            required property var modelData
                            Layout.fillWidth: true
                            Label { text: parent.modelData.rate; Layout.preferredWidth: 56 }
                            Label { text: parent.modelData.net; Layout.fillWidth: true }
                            Label { text: parent.modelData.tax }
                        }
                    }
                }
            }

            // Diagnostics
            Card {
                objectName: "invoiceReviewDiagnostics"
                ColumnLayout {
                    width: parent.width
                    spacing: 4
                    Label { text: "Diagnose"; font.pixelSize: 18; font.bold: true }
                    Repeater {
                        model: page.inv.diagnostics || []
                        delegate: RowLayout {
                            required property var modelData
                            Layout.fillWidth: true
                            Label { text: parent.modelData.label; font.pixelSize: 12; color: AppTheme.mutedText; Layout.preferredWidth: 130 }
                            Label { text: parent.modelData.value; font.pixelSize: 12; wrapMode: Text.Wrap; Layout.fillWidth: true }
                        }
                    }
                }
            }

            Button {
                objectName: "invoiceReviewConfirm"
                Layout.fillWidth: true
                Layout.topMargin: 4
                highlighted: true
                Material.accent: AppTheme.buttonFill
                enabled: false
                text: "Bestätigen & verbuchen (folgt)"
                Accessible.name: text
                contentItem: RowLayout {
                    spacing: 8
                    Item { Layout.fillWidth: true }
                    MaterialIcon { name: "fact_check"; size: 20; opacity: 0.5 }
                    Label { text: "Bestätigen & verbuchen (folgt)"; opacity: 0.5; font.bold: true }
                    Item { Layout.fillWidth: true }
                }
            }
            Label {
                text: "Bestätigen wird mit dem nächsten Backend-Update aktiv."
                font.pixelSize: 12
                color: AppTheme.mutedText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }
}
