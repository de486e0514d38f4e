import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// "/shift-closure/<branchId>": interim closings for chosen staff members and
// the branch's last interim closings (a tap prints one again).
ScreenPage {
    id: page
    objectName: "shiftClosureScreen"
    title: "Zwischenabschluss"
    screenState: shift

    ShiftClosureScreenState {
        id: shift
        branchId: page.route.arguments ? (page.route.arguments.branchId || "") : ""
    }

    focus: true
    Keys.onBackPressed: (event) => { event.accepted = true; shift.back() }
    Keys.onEscapePressed: (event) => { event.accepted = true; shift.back() }

    header: ToolBar {
        background: Rectangle {
            color: AppTheme.surface
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.divider }
        }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "shiftClosureBack"
                Accessible.name: "Zurück"
                contentItem: MaterialIcon { name: "arrow_back"; size: 22 }
                onClicked: shift.back()
            }
            Label {
                text: "Zwischenabschluss"
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
                Layout.fillWidth: true
                leftPadding: 12
            }
            ToolButton {
                objectName: "shiftClosureRefresh"
                Accessible.name: "Aktualisieren"
                ToolTip.visible: hovered
                ToolTip.text: "Aktualisieren"
                contentItem: MaterialIcon { name: "refresh"; size: 22 }
                onClicked: shift.refresh()
            }
        }
    }

    // An interim closing's report that did not print, named until it does.
    footer: OwedReportsBar {
        objectName: "shiftClosureOwedReports"
        entries: shift.owedReportEntries
        onPrintReport: (key) => shift.printOwedReport(key)
        onReportArrived: (key) => shift.owedReportArrived(key)
        canSettle: !shift.isCreating
        onSettleClosing: shift.settleKept()
    }

    ShiftClosureStaffDialog {
        parent: Overlay.overlay
        screen: shift
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Pane {
            objectName: "shiftClosureHead"
            Layout.fillWidth: true
            Layout.margins: 16
            padding: 16
            background: Rectangle { radius: AppTheme.cardRadius; color: AppTheme.card; border.color: AppTheme.cardBorder }
            ColumnLayout {
                width: parent.width
                spacing: 12
                RowLayout {
                    spacing: 12
                    MaterialIcon { name: "point_of_sale"; size: 32; color: "#1E88E5" }
                    ColumnLayout {
                        spacing: 2
                        Label { text: "Zwischenabschluss"; font.pixelSize: 18; font.bold: true }
                        Label { text: "Schichtabschluss für ausgewählte Mitarbeiter"; color: AppTheme.mutedText }
                    }
                }
                Button {
                    objectName: "shiftClosureCreate"
                    Layout.fillWidth: true
                    text: "Zwischenabschluss erstellen"
                    Accessible.name: text
                    enabled: !shift.isCreating
                    highlighted: true
                    Material.accent: AppTheme.buttonFill
                    onClicked: shift.openCreateDialog()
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
                visible: shift.historyStatus === ShiftClosureScreenState.Loading
            }
            ColumnLayout {
                objectName: "shiftClosureHistoryError"
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 420)
                visible: shift.historyStatus === ShiftClosureScreenState.Error
                MaterialIcon { name: "error_outline"; size: 40; color: AppTheme.error; Layout.alignment: Qt.AlignHCenter }
                Label {
                    text: "Fehler: " + shift.historyError
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "shiftClosureRetry"
                    text: "Erneut versuchen"
                    Accessible.name: text
                    Layout.alignment: Qt.AlignHCenter
                    onClicked: shift.refresh()
                }
            }
            ColumnLayout {
                objectName: "shiftClosureHistoryEmpty"
                anchors.centerIn: parent
                visible: shift.historyStatus === ShiftClosureScreenState.Empty
                MaterialIcon { name: "inbox"; size: 48; color: AppTheme.mutedText; Layout.alignment: Qt.AlignHCenter }
                Label { text: "Noch keine Zwischenabschlüsse"; Layout.alignment: Qt.AlignHCenter }
            }
            ListView {
                objectName: "shiftClosureHistoryList"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                visible: shift.historyStatus === ShiftClosureScreenState.Data
                clip: true
                spacing: 8
                model: shift.history
                delegate: ItemDelegate {
                    id: card
                    required property string closureId
                    required property string dateText
                    required property string subtitle
                    required property string revenue
                    required property string timeText
                    objectName: "shiftClosureCard"
                    width: ListView.view.width
                    Accessible.name: "Zwischenabschluss " + dateText + " " + timeText + ", " + subtitle + ", " + revenue
                    padding: 12
                    background: Rectangle { radius: AppTheme.cardRadius; color: AppTheme.card; border.color: AppTheme.cardBorder }
                    onClicked: shift.printClosure(closureId)
                    contentItem: RowLayout {
                        spacing: 12
                        Rectangle {
                            width: 40; height: 40; radius: 20
                            color: "#E3F2FD"
                            MaterialIcon { anchors.centerIn: parent; name: "receipt"; size: 20; color: "#1E88E5" }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label { text: card.dateText; font.bold: true }
                            Label {
                                text: card.subtitle
                                color: AppTheme.mutedText
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                        ColumnLayout {
                            spacing: 2
                            Label {
                                text: card.revenue
                                font.bold: true
                                color: AppTheme.ink("#2E7D32")
                                Layout.alignment: Qt.AlignRight
                            }
                            Label { text: card.timeText; color: AppTheme.mutedText; Layout.alignment: Qt.AlignRight }
                        }
                        MaterialIcon { name: "print"; size: 20; color: AppTheme.mutedText }
                    }
                }
            }
        }
    }
}
