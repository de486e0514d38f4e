import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The target table of a move: a tab per section with the number of seats
// that pass the search, a grid of green (free) and orange ("Besetzt") tiles.
// Occupied tables can be chosen too. It opens itself when its picker opens.
Dialog {
    id: dialog
    objectName: "seatPickerDialog"
    property SeatPicker picker: null
    readonly property real screenWidth: parent ? parent.width : 800
    readonly property real screenHeight: parent ? parent.height : 600
    readonly property bool narrow: screenWidth < 600
    readonly property var sections: picker ? picker.sections : []
    readonly property int columns: narrow ? 4 : 6

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    Overlay.modal: Rectangle { color: AppTheme.backdrop }
    padding: 16
    topPadding: 8
    width: narrow ? screenWidth * 0.95 : 600
    height: narrow ? screenHeight * 0.8 : 500
    background: Rectangle { radius: AppTheme.dialogRadius; color: AppTheme.dialog }

    Connections {
        target: dialog.picker
        function onOpened() {
            search.text = ""
            tabs.currentIndex = 0
            dialog.open()
        }
    }
    function choose(seatId, name) {
        if (picker)
            picker.pick(seatId, name)
        dialog.close()
    }

    header: RowLayout {
        spacing: 8
        Label {
            objectName: "seatPickerTitle"
            text: dialog.picker ? dialog.picker.title : ""
            font.pixelSize: 18
            font.bold: true
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.topMargin: 12
        }
        ToolButton {
            objectName: "seatPickerClose"
            Accessible.name: "Schließen"
            contentItem: MaterialIcon { name: "close"; size: 22 }
            Layout.topMargin: 8
            Layout.rightMargin: 8
            onClicked: dialog.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: 0

        TextField {
            id: search
            objectName: "seatPickerSearch"
            Layout.fillWidth: true
            placeholderText: "Tisch suchen..."
            Accessible.role: Accessible.EditableText
            Accessible.name: "Tisch suchen"
            leftPadding: 40
            rightPadding: text.length > 0 ? 40 : 12
            onTextChanged: if (dialog.picker) dialog.picker.searchText = text
            background: Rectangle {
                radius: 12
                color: "transparent"
                border.width: search.activeFocus ? 2 : 1
                border.color: search.activeFocus ? "#2196F3" : AppTheme.fieldBorder
            }
            MaterialIcon {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "search"; size: 20; color: AppTheme.mutedText
            }
            ToolButton {
                objectName: "seatPickerClear"
                visible: search.text.length > 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: "Suche leeren"
                contentItem: MaterialIcon { name: "clear"; size: 18; color: AppTheme.mutedText }
                onClicked: search.text = ""
            }
        }

        Item { implicitHeight: 12 }

        Rectangle {
            visible: dialog.sections.length >= 2
            Layout.fillWidth: true
            implicitHeight: tabs.implicitHeight + 8
            radius: 12
            color: AppTheme.dark ? "#424242" : "#F5F5F5"
            TabBar {
                id: tabs
                objectName: "seatPickerTabs"
                anchors.fill: parent
                anchors.margins: 4
                background: null
                Repeater {
                    model: dialog.sections
                    delegate: TabButton {
                        id: tab
                        required property var modelData
                        required property int index
                        objectName: "seatPickerTab:" + modelData.name
                        width: implicitWidth
                        Accessible.name: modelData.name + ", " + modelData.count
                        background: Rectangle {
                            radius: 12
                            color: tab.checked ? Qt.rgba(0.13, 0.59, 0.95, 0.15) : "transparent"
                        }
                        contentItem: RowLayout {
                            spacing: 6
                            Label {
                                text: tab.modelData.name
                                color: tab.checked ? (AppTheme.dark ? "#BBDEFB" : "#0D47A1") : AppTheme.mutedText
                                font.bold: tab.checked
                            }
                            Rectangle {
                                radius: 10
                                color: AppTheme.dark ? "#616161" : "#E0E0E0"
                                implicitWidth: badge.implicitWidth + 12
                                implicitHeight: badge.implicitHeight + 4
                                Label {
                                    id: badge
                                    anchors.centerIn: parent
                                    text: tab.modelData.count
                                    font.pixelSize: 11
                                    color: AppTheme.dark ? "white" : "black"
                                }
                            }
                        }
                    }
                }
            }
        }

        Item { visible: dialog.sections.length >= 2; implicitHeight: 12 }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: dialog.sections.length >= 2 ? tabs.currentIndex : 0

            Repeater {
                model: dialog.sections.length > 0 ? dialog.sections : [{ name: "", count: 0, seats: [] }]
                delegate: Item {
                    id: page
                    required property var modelData

                    ColumnLayout {
                        anchors.centerIn: parent
                        visible: page.modelData.seats.length === 0
                        spacing: 12
                        MaterialIcon { Layout.alignment: Qt.AlignHCenter; name: "search"; size: 48; color: "#BDBDBD" }
                        Label {
                            objectName: "seatPickerEmpty"
                            Layout.alignment: Qt.AlignHCenter
                            text: search.text.length > 0 ? "Keine Tische gefunden" : "Keine Tische"
                            color: AppTheme.mutedText
                        }
                    }

                    GridView {
                        id: grid
                        anchors.fill: parent
                        anchors.bottomMargin: 8
                        visible: page.modelData.seats.length > 0
                        clip: true
                        cellWidth: width / dialog.columns
                        cellHeight: cellWidth
                        model: page.modelData.seats
                        delegate: Item {
                            id: cell
                            required property var modelData
                            readonly property bool occupied: modelData.occupied
                            width: grid.cellWidth
                            height: grid.cellHeight
                            AbstractButton {
                                objectName: "pickSeat:" + cell.modelData.seatId
                                anchors.fill: parent
                                anchors.margins: 4
                                Accessible.role: Accessible.Button
                                Accessible.name: cell.modelData.name + (cell.occupied ? ", Besetzt" : ", Frei")
                                onClicked: dialog.choose(cell.modelData.seatId, cell.modelData.name)
                                background: Rectangle {
                                    radius: 12
                                    color: cell.occupied ? Qt.rgba(1, 0.6, 0, 0.12) : Qt.rgba(0.3, 0.69, 0.31, 0.12)
                                    border.width: 1.5
                                    border.color: cell.occupied ? Qt.rgba(1, 0.6, 0, 0.4) : Qt.rgba(0.3, 0.69, 0.31, 0.4)
                                }
                                contentItem: ColumnLayout {
                                    spacing: 4
                                    Item { Layout.fillHeight: true }
                                    MaterialIcon {
                                        Layout.alignment: Qt.AlignHCenter
                                        name: "table_restaurant"
                                        size: dialog.narrow ? 20 : 24
                                        color: AppTheme.ink(cell.occupied ? "#F57C00" : "#388E3C")
                                    }
                                    Label {
                                        text: cell.modelData.name
                                        color: AppTheme.ink(cell.occupied ? "#EF6C00" : "#2E7D32")
                                        font.bold: true
                                        font.pixelSize: dialog.narrow ? 11 : 13
                                        horizontalAlignment: Text.AlignHCenter
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        Layout.fillWidth: true
                                        Layout.leftMargin: 4
                                        Layout.rightMargin: 4
                                    }
                                    Label {
                                        visible: cell.occupied
                                        text: "Besetzt"
                                        color: AppTheme.ink("#FB8C00")
                                        font.pixelSize: 9
                                        Layout.alignment: Qt.AlignHCenter
                                    }
                                    Item { Layout.fillHeight: true }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "seatPickerCancel"
            text: "Abbrechen"
            flat: true
            Accessible.name: text
            onClicked: dialog.close()
        }
    }
}
