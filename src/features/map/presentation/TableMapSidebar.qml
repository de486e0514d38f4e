import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The side panel of the wide grid layout: room groups ("Bereiche") and the
// visible sections ("Sektionen") with their occupancy.
Rectangle {
    id: sidebar
    required property TableMapScreenState screen
    color: AppTheme.surface
    Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: AppTheme.divider }

    function kindIcon(kind) {
        switch (kind) {
        case "preOrders": return "event"
        case "customers": return "people"
        case "specialBookings": return "star"
        default: return "table_restaurant"
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 4

        Label {
            visible: sidebar.screen.roomGroups.count > 0
            text: "Bereiche"
            font.bold: true
            color: AppTheme.mutedText
            Layout.topMargin: 8
            Layout.leftMargin: 8
        }
        Repeater {
            model: sidebar.screen.roomGroups
            delegate: ItemDelegate {
                required property string entryId
                required property string name
                required property string kind
                readonly property bool selected: sidebar.screen.selectedRoomGroupId === entryId
                objectName: "roomGroupTile:" + entryId
                Layout.fillWidth: true
                implicitHeight: 44
                highlighted: selected
                Accessible.name: name
                Accessible.selectable: true
                Accessible.selected: selected
                background: Rectangle { radius: 10; color: parent.selected ? (AppTheme.dark ? "#0D47A1" : "#E3F2FD") : "transparent" }
                contentItem: RowLayout {
                    spacing: 10
                    MaterialIcon { name: sidebar.kindIcon(kind); size: 20 }
                    Label { text: name; font.bold: selected; elide: Text.ElideRight; Layout.fillWidth: true }
                }
                onClicked: sidebar.screen.selectRoomGroupFromSidebar(entryId)
            }
        }

        Label {
            text: "Sektionen"
            font.bold: true
            color: AppTheme.mutedText
            Layout.topMargin: 12
            Layout.leftMargin: 8
        }
        ListView {
            objectName: "sectionTiles"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 4
            model: sidebar.screen.sections
            delegate: ItemDelegate {
                required property string sectionId
                required property string name
                required property string kind
                required property int occupied
                required property int total
                readonly property bool selected: sidebar.screen.selectedSectionId === sectionId
                objectName: "sectionTile:" + sectionId
                width: ListView.view.width
                implicitHeight: 44
                highlighted: selected
                Accessible.name: name + ", " + occupied + " von " + total + " besetzt"
                Accessible.selectable: true
                Accessible.selected: selected
                background: Rectangle { radius: 10; color: parent.selected ? (AppTheme.dark ? "#0D47A1" : "#E3F2FD") : "transparent" }
                contentItem: RowLayout {
                    spacing: 10
                    MaterialIcon { name: sidebar.kindIcon(kind); size: 20 }
                    Label { text: name; font.bold: selected; elide: Text.ElideRight; Layout.fillWidth: true }
                    Rectangle {
                        implicitWidth: badge.implicitWidth + 12
                        implicitHeight: 20
                        radius: 10
                        color: occupied > 0 ? "#FFE0B2" : "#C8E6C9"
                        Label {
                            id: badge
                            anchors.centerIn: parent
                            text: occupied + "/" + total
                            font.pixelSize: 11
                            font.bold: true
                            color: occupied > 0 ? "#9A3412" : "#1B5E20"
                        }
                    }
                }
                onClicked: sidebar.screen.selectSection(sectionId)
            }
        }
    }
}
