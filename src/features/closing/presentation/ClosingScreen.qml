import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// "/closing/<branchId>": the day closing of a branch. Main mode: the figures
// no closing covers yet, the create button and the earlier closings; detail
// mode: every figure of one stored closing.
ScreenPage {
    id: page
    objectName: "closingScreen"
    title: closing.title
    screenState: closing

    ClosingScreenState {
        id: closing
        branchId: page.route.arguments ? (page.route.arguments.branchId || "") : ""
    }
    ClosingHistoryPart { id: historyPart; objectName: "closingHistory"; screen: closing }
    ClosingDetailPart { id: detailPart; objectName: "closingDetail"; screen: closing }

    focus: true
    Keys.onBackPressed: (event) => { event.accepted = true; closing.back() }
    Keys.onEscapePressed: (event) => { event.accepted = true; closing.back() }

    function toneColor(tone) {
        switch (tone) {
        case "green": return AppTheme.ink("#2E7D32")
        case "blue": return AppTheme.ink("#1E88E5")
        case "orange": return AppTheme.ink("#FB8C00")
        case "purple": return AppTheme.ink("#7B1FA2")
        }
        return AppTheme.textOnSurface
    }

    header: ToolBar {
        background: Rectangle {
            color: AppTheme.surface
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.divider }
        }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "closingBack"
                Accessible.name: "Zurück"
                contentItem: MaterialIcon { name: "arrow_back"; size: 22 }
                onClicked: closing.back()
            }
            Label {
                objectName: "closingTitle"
                text: closing.title
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
                Layout.fillWidth: true
                leftPadding: 12
            }
            ToolButton {
                objectName: "closingRefresh"
                Accessible.name: "Aktualisieren"
                ToolTip.visible: hovered
                ToolTip.text: "Aktualisieren"
                contentItem: MaterialIcon { name: "refresh"; size: 22 }
                onClicked: closing.refresh()
            }
        }
    }

    // A day closing's report that did not print: named in both modes until
    // it prints, each on its own line with "Bericht drucken" (that report
    // alone); one whose bytes went out as the till ended also offers
    // "Angekommen", which takes it off once it was found at the printer. A
    // closing the server has not confirmed is named with no report to print.
    footer: OwedReportsBar {
        objectName: "closingOwedReports"
        entries: closing.owedReportEntries
        onPrintReport: (key) => closing.printOwedReport(key)
        onReportArrived: (key) => closing.owedReportArrived(key)
        canSettle: !closing.isCreating
        onSettleClosing: closing.settleKept()
    }

    ClosingCreateDialog {
        id: createDialog
        parent: Overlay.overlay
        question: closing.createQuestion
        unsentVoucherUses: closing.unsentVoucherUses
        onChosen: (withReport) => closing.confirmCreate(withReport)
    }
    Connections {
        target: closing
        function onCreateAskedAgain() { createDialog.open() }
    }

    // ---- main mode ----
    ColumnLayout {
        objectName: "closingMain"
        anchors.fill: parent
        visible: !closing.detailMode
        spacing: 8

        Pane {
            objectName: "closingOpenPanel"
            Layout.fillWidth: true
            Layout.margins: 16
            padding: 16
            background: Rectangle { radius: AppTheme.cardRadius; color: AppTheme.card; border.color: AppTheme.cardBorder }

            ColumnLayout {
                width: parent.width
                spacing: 0
                PlatformLoadingIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    visible: closing.openStatus === ClosingScreenState.Loading
                }
                Label {
                    objectName: "closingOpenError"
                    Layout.alignment: Qt.AlignHCenter
                    visible: closing.openStatus === ClosingScreenState.Error
                    text: "Daten konnten nicht geladen werden"
                    color: AppTheme.error
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: closing.openStatus === ClosingScreenState.Data
                    spacing: 12
                    RowLayout {
                        spacing: 8
                        MaterialIcon {
                            name: "receipt_long"
                            color: closing.openPanel.hasPaid ? AppTheme.ink("#2E7D32") : AppTheme.mutedText
                        }
                        Label {
                            objectName: "closingOpenHeadline"
                            text: closing.openPanel.headline || ""
                            font.pixelSize: 16
                            font.bold: true
                        }
                    }
                    Row {
                        id: kpiRow
                        visible: closing.openPanel.hasPaid === true
                        Layout.preferredWidth: Math.min(parent.width, 560)
                        Repeater {
                            id: kpis
                            model: closing.openPanel.kpis || []
                            delegate: Column {
                                required property var modelData
                                width: kpiRow.width / Math.max(1, kpis.count)
                                Label {
                                    text: modelData.value
                                    font.pixelSize: 18
                                    font.bold: true
                                    color: page.toneColor(modelData.tone)
                                    anchors.horizontalCenter: parent.horizontalCenter
                                }
                                Label {
                                    text: modelData.label
                                    color: AppTheme.mutedText
                                    font.pixelSize: 12
                                    anchors.horizontalCenter: parent.horizontalCenter
                                }
                            }
                        }
                    }
                    Flow {
                        Layout.fillWidth: true
                        visible: closing.openPanel.hasPaid === true
                        spacing: 6
                        Repeater {
                            model: closing.openPanel.chips || []
                            delegate: Rectangle {
                                required property var modelData
                                width: chipText.implicitWidth + 20
                                height: 30
                                radius: 15
                                color: AppTheme.fieldFill
                                border.color: AppTheme.fieldBorder
                                Label {
                                    id: chipText
                                    anchors.centerIn: parent
                                    text: modelData.text
                                    color: modelData.negative ? AppTheme.ink("#E53935") : AppTheme.textOnSurface
                                }
                            }
                        }
                    }
                    Button {
                        objectName: "closingCreateButton"
                        Layout.fillWidth: true
                        text: closing.createButtonText
                        Accessible.name: text
                        enabled: closing.canCreate
                        Material.background: closing.openPanel.hasPaid === true ? "#2E7D32" : undefined
                        Material.foreground: closing.openPanel.hasPaid === true ? "white" : undefined
                        // A kept closing is settled on its own, without the dialog.
                        onClicked: closing.keptUnconfirmed ? closing.settleKept() : createDialog.open()
                    }
                }
            }
        }

        RowLayout {
            Layout.leftMargin: 16
            spacing: 8
            MaterialIcon { name: "history"; size: 20 }
            Label { text: "Bisherige Abschlüsse"; font.bold: true; font.pixelSize: 16 }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            PlatformLoadingIndicator {
                anchors.centerIn: parent
                visible: historyPart.status === ClosingHistoryPart.Loading
            }
            ColumnLayout {
                objectName: "closingHistoryError"
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 420)
                visible: historyPart.status === ClosingHistoryPart.Error
                MaterialIcon { name: "error_outline"; size: 40; color: AppTheme.error; Layout.alignment: Qt.AlignHCenter }
                Label {
                    text: "Fehler: " + historyPart.error
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "closingHistoryRetry"
                    text: "Erneut versuchen"
                    Accessible.name: text
                    Layout.alignment: Qt.AlignHCenter
                    onClicked: historyPart.retry()
                }
            }
            ColumnLayout {
                objectName: "closingHistoryEmpty"
                anchors.centerIn: parent
                visible: historyPart.status === ClosingHistoryPart.Empty
                MaterialIcon { name: "inbox"; size: 48; color: AppTheme.mutedText; Layout.alignment: Qt.AlignHCenter }
                Label { text: "Keine Abschlüsse vorhanden"; font.bold: true; Layout.alignment: Qt.AlignHCenter }
                Label {
                    text: "Erstellen Sie Ihren ersten Tagesabschluss"
                    color: AppTheme.mutedText
                    font.pixelSize: 12
                    Layout.alignment: Qt.AlignHCenter
                }
            }
            ListView {
                objectName: "closingHistoryList"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                visible: historyPart.status === ClosingHistoryPart.Data
                clip: true
                spacing: 8
                model: historyPart.model
                delegate: ItemDelegate {
                    id: card
                    required property string turnoverId
                    required property string dateRange
                    required property bool finalized
                    required property string revenue
                    required property int orders
                    required property int canceled
                    required property string staffName
                    required property bool automated
                    objectName: "closingHistoryCard"
                    width: ListView.view.width
                    Accessible.name: "Abschluss " + dateRange
                    padding: 12
                    background: Rectangle { radius: AppTheme.cardRadius; color: AppTheme.card; border.color: AppTheme.cardBorder }
                    onClicked: historyPart.open(turnoverId)
                    contentItem: ColumnLayout {
                        spacing: 6
                        RowLayout {
                            MaterialIcon {
                                name: card.finalized ? "check_circle" : "pending"
                                size: 20
                                color: AppTheme.ink(card.finalized ? "#2E7D32" : "#FB8C00")
                            }
                            Label { text: card.dateRange; font.bold: true; Layout.fillWidth: true }
                            ToolButton {
                                objectName: "closingHistoryPrint"
                                Accessible.name: "Bon drucken"
                                ToolTip.visible: hovered
                                ToolTip.text: "Bon drucken"
                                contentItem: MaterialIcon { name: "print"; size: 20 }
                                onClicked: closing.printTurnover(card.turnoverId)
                            }
                            Label {
                                text: card.finalized ? "Abgeschlossen" : "Offen"
                                color: "white"
                                font.pixelSize: 11
                                padding: 4
                                background: Rectangle { radius: 6; color: AppTheme.readable(card.finalized ? "#2E7D32" : "#FB8C00", "white") }
                            }
                        }
                        RowLayout {
                            spacing: 24
                            ColumnLayout {
                                spacing: 0
                                Label { text: card.revenue; font.bold: true; color: AppTheme.ink("#2E7D32") }
                                Label { text: "Umsatz"; color: AppTheme.mutedText; font.pixelSize: 11 }
                            }
                            ColumnLayout {
                                spacing: 0
                                Label { text: card.orders; font.bold: true }
                                Label { text: "Bestellungen"; color: AppTheme.mutedText; font.pixelSize: 11 }
                            }
                            ColumnLayout {
                                visible: card.canceled > 0
                                spacing: 0
                                Label { text: card.canceled; font.bold: true; color: AppTheme.ink("#E53935") }
                                Label { text: "Storniert"; color: AppTheme.mutedText; font.pixelSize: 11 }
                            }
                        }
                        RowLayout {
                            visible: card.staffName.length > 0
                            spacing: 6
                            MaterialIcon { name: "person"; size: 14; color: AppTheme.mutedText }
                            Label { text: card.staffName; color: AppTheme.mutedText; font.pixelSize: 12 }
                            Label {
                                visible: card.automated
                                text: "Automatisch"
                                color: "white"
                                font.pixelSize: 10
                                padding: 3
                                background: Rectangle { radius: 5; color: AppTheme.readable("#1E88E5", "white") }
                            }
                        }
                    }
                }
            }
        }
    }

    // ---- detail mode ----
    Item {
        objectName: "closingDetail"
        anchors.fill: parent
        visible: closing.detailMode

        PlatformLoadingIndicator {
            anchors.centerIn: parent
            visible: detailPart.status === ClosingDetailPart.Loading
        }
        ColumnLayout {
            objectName: "closingDetailError"
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 420)
            visible: detailPart.status === ClosingDetailPart.Error
            MaterialIcon { name: "error_outline"; size: 40; color: AppTheme.error; Layout.alignment: Qt.AlignHCenter }
            Label {
                text: "Fehler: " + detailPart.error
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
        }
        ClosingFiguresView {
            anchors.fill: parent
            visible: detailPart.status === ClosingDetailPart.Data
            sections: detailPart.sections
            onPrintRequested: closing.printTurnover(closing.selectedTurnoverId)
        }
    }
}
