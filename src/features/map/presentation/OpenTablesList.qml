import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// Every open table of the branch, the most recently active first, with a
// summary and chips that narrow the list to one section. Given its own part.
Item {
    id: list
    required property OpenTablesPart openTables
    // A long press on a row (its seat menu).
    signal seatPressAndHold(string seatId)

    Label {
        objectName: "noOpenTables"
        anchors.centerIn: parent
        visible: list.openTables.openTablesCount === 0
        text: "Keine offenen Tische vorhanden"
        color: AppTheme.mutedText
    }

    ListView {
        id: view
        objectName: "openTablesList"
        anchors.fill: parent
        anchors.margins: 16
        visible: list.openTables.openTablesCount > 0
        clip: true
        spacing: 10
        model: list.openTables.openTables

        header: Item {
            width: view.width
            height: summary.height + 16
            Rectangle {
                id: summary
                width: parent.width
                height: summaryColumn.implicitHeight + 36
                radius: 16
                color: AppTheme.dark ? "#212121" : "white"
                border.width: 1
                border.color: AppTheme.divider
                ColumnLayout {
                    id: summaryColumn
                    anchors.fill: parent
                    anchors.margins: 18
                    spacing: 0
                    Label { text: "Offene Tische"; font.bold: true }
                    Label {
                        objectName: "openTablesCount"
                        text: list.openTables.openTablesCount + " Tische offen"
                        color: AppTheme.mutedText
                        Layout.topMargin: 6
                    }
                    Label {
                        objectName: "openTablesTotal"
                        text: list.openTables.openTablesTotal
                        font.pixelSize: 28
                        font.weight: Font.ExtraBold
                        color: AppTheme.ink("#1E88E5")
                        Layout.topMargin: 12
                    }
                    Flow {
                        visible: list.openTables.openTableSections.count > 0
                        Layout.fillWidth: true
                        Layout.topMargin: 16
                        spacing: 8
                        MapChip {
                            objectName: "openFilter:all"
                            text: "Alle"
                            selected: list.openTables.openTablesSectionFilter === "all"
                            onClicked: list.openTables.setOpenTablesSectionFilter("all")
                        }
                        Repeater {
                            model: list.openTables.openTableSections
                            delegate: MapChip {
                                required property string sectionId
                                required property string name
                                objectName: "openFilter:" + sectionId
                                text: name
                                selected: list.openTables.openTablesSectionFilter === sectionId
                                onClicked: list.openTables.setOpenTablesSectionFilter(sectionId)
                            }
                        }
                    }
                }
            }
        }

        delegate: ItemDelegate {
            id: row
            required property string cartId
            required property string title
            required property string sectionName
            required property string lastActivity
            required property string amount
            required property string positions
            required property string seatId
            objectName: "openTable:" + seatId
            width: view.width
            leftPadding: 16; rightPadding: 16; topPadding: 10; bottomPadding: 10
            Accessible.name: title + ", " + amount
            background: Rectangle {
                radius: 12
                color: row.down ? (AppTheme.dark ? "#424242" : "#EEEEEE") : AppTheme.card
                border.width: 1
                border.color: AppTheme.cardBorder
            }
            contentItem: RowLayout {
                spacing: 12
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Label { text: row.title; font.bold: true; font.pixelSize: 16; elide: Text.ElideRight; Layout.fillWidth: true }
                    RowLayout {
                        spacing: 6
                        Label { visible: row.sectionName !== ""; text: row.sectionName; color: AppTheme.mutedText }
                        MaterialIcon { name: "schedule"; size: 14; color: AppTheme.mutedText }
                        Label { text: row.lastActivity; color: AppTheme.mutedText }
                    }
                }
                ColumnLayout {
                    spacing: 4
                    Label {
                        text: row.amount
                        font.pixelSize: 20
                        font.weight: Font.ExtraBold
                        color: AppTheme.ink("#1E88E5")
                        Layout.alignment: Qt.AlignRight
                    }
                    Label { text: row.positions; color: AppTheme.mutedText; Layout.alignment: Qt.AlignRight }
                }
            }
            onClicked: list.openTables.openTable(seatId)
            onPressAndHold: list.seatPressAndHold(seatId)
        }
    }
}
