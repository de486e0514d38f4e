import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// Every figure of one closing, as the screen state lays it out in sections
// (closing_view.h): heading with its print button, revenue panel,
// cancellation notice and the cards below.
ScrollView {
    id: view
    objectName: "closingFigures"
    property var sections: []
    signal printRequested()
    contentWidth: availableWidth
    clip: true

    function toneColor(tone) {
        switch (tone) {
        case "green": return AppTheme.ink("#2E7D32")
        case "red": return AppTheme.ink("#E53935")
        case "blue": return AppTheme.ink("#1E88E5")
        case "purple": return AppTheme.ink("#7B1FA2")
        case "orange": return AppTheme.ink("#FB8C00")
        case "grey": return AppTheme.mutedText
        }
        return AppTheme.textOnSurface
    }

    ColumnLayout {
        width: view.availableWidth
        spacing: 12

        Repeater {
            model: view.sections
            delegate: Loader {
                required property var modelData
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: modelData.kind === "heading" ? 12 : 0
                sourceComponent: modelData.kind === "heading" ? heading
                               : modelData.kind === "revenue" ? revenue
                               : modelData.kind === "notice" ? notice : cardSection
                onLoaded: item.section = modelData
            }
        }
        Item { Layout.preferredHeight: 16 }
    }

    Component {
        id: heading
        RowLayout {
            property var section: ({})
            spacing: 8
            MaterialIcon { name: "event_available"; size: 24 }
            Label {
                objectName: "closingDetailHeading"
                text: section.text || ""
                font.pixelSize: 20
                font.bold: true
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            ToolButton {
                objectName: "closingDetailPrint"
                Accessible.name: "Bon drucken"
                ToolTip.visible: hovered
                ToolTip.text: "Bon drucken"
                contentItem: MaterialIcon { name: "print"; size: 22 }
                onClicked: view.printRequested()
            }
        }
    }

    Component {
        id: revenue
        Rectangle {
            property var section: ({})
            implicitHeight: revenueColumn.implicitHeight + 32
            radius: AppTheme.cardRadius
            color: "#2E7D32"
            ColumnLayout {
                id: revenueColumn
                anchors.fill: parent
                anchors.margins: 16
                spacing: 4
                Label { text: section.title || ""; color: "white" }
                Label {
                    objectName: "closingRevenue"
                    text: section.value || ""
                    color: "white"
                    font.pixelSize: 34
                    font.bold: true
                }
                Row {
                    id: statsRow
                    Layout.preferredWidth: revenueColumn.width
                    Layout.topMargin: 8
                    Repeater {
                        id: stats
                        model: section.stats || []
                        delegate: Column {
                            required property var modelData
                            width: statsRow.width / Math.max(1, stats.count)
                            Label { text: modelData.value; color: "white"; font.bold: true; anchors.horizontalCenter: parent.horizontalCenter }
                            Label { text: modelData.label; color: "white"; font.pixelSize: 12; anchors.horizontalCenter: parent.horizontalCenter }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: notice
        Rectangle {
            property var section: ({})
            implicitHeight: noticeRow.implicitHeight + 24
            radius: AppTheme.cardRadius
            color: Qt.rgba(0.9, 0.22, 0.21, 0.12)
            border.color: Qt.rgba(0.9, 0.22, 0.21, 0.4)
            RowLayout {
                id: noticeRow
                anchors.fill: parent
                anchors.margins: 12
                MaterialIcon { name: "cancel"; size: 22; color: "#E53935" }
                Label {
                    objectName: "closingCancelNotice"
                    text: section.text || ""
                    color: AppTheme.ink("#E53935")
                    font.bold: true
                    Layout.fillWidth: true
                }
            }
        }
    }

    Component {
        id: cardSection
        ColumnLayout {
            property var section: ({})
            spacing: 6
            Label {
                text: section.title || ""
                color: AppTheme.mutedText
                font.pixelSize: 13
                font.bold: true
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: rowsColumn.implicitHeight + 16
                radius: AppTheme.cardRadius
                color: section.title === "Kassen-Soll" ? Qt.rgba(0.12, 0.53, 0.9, 0.1) : AppTheme.card
                border.color: AppTheme.cardBorder
                ColumnLayout {
                    id: rowsColumn
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 2
                    Repeater {
                        model: section.rows || []
                        delegate: Loader {
                            required property var modelData
                            Layout.fillWidth: true
                            sourceComponent: modelData.kind === "divider" ? dividerRow
                                           : modelData.kind === "item" ? itemRow : detailRow
                            onLoaded: item.row = modelData
                        }
                    }
                }
            }
            RowLayout {
                visible: (section.footnote || "").length > 0
                spacing: 4
                MaterialIcon { name: "info_outline"; size: 14; color: AppTheme.mutedText }
                Label {
                    text: section.footnote || ""
                    color: AppTheme.mutedText
                    font.pixelSize: 11
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }
    }

    Component {
        id: dividerRow
        Rectangle { property var row: ({}); implicitHeight: 1; color: AppTheme.divider }
    }

    Component {
        id: detailRow
        RowLayout {
            property var row: ({})
            Label { text: row.label || ""; font.bold: row.bold === true; Layout.fillWidth: true; leftPadding: 8 }
            Label {
                text: row.value || ""
                font.bold: row.bold === true
                color: view.toneColor(row.tone)
                rightPadding: 8
            }
        }
    }

    Component {
        id: itemRow
        RowLayout {
            property var row: ({})
            spacing: 12
            Rectangle {
                visible: (row.badge || "").length > 0 || (row.icon || "").length > 0
                implicitWidth: 36
                implicitHeight: 36
                radius: 18
                color: Qt.rgba(0.5, 0.5, 0.5, 0.15)
                border.color: view.toneColor(row.badgeTone)
                Label {
                    anchors.centerIn: parent
                    visible: (row.badge || "").length > 0
                    text: row.badge || ""
                    font.bold: true
                    color: view.toneColor(row.badgeTone)
                }
                MaterialIcon {
                    anchors.centerIn: parent
                    visible: (row.badge || "").length === 0
                    name: row.icon || ""
                    size: 20
                    color: view.toneColor(row.badgeTone)
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label { text: row.label || ""; font.bold: true; elide: Text.ElideRight; Layout.fillWidth: true }
                Label { text: row.subtitle || ""; color: AppTheme.mutedText; font.pixelSize: 12 }
            }
            Label { text: row.value || ""; font.bold: true; color: view.toneColor(row.tone); rightPadding: 8 }
        }
    }
}
