import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The customer seats of a customers section: search, and one row per
// customer telling whether an open cart waits and what it holds. Given its
// own part.
Item {
    id: list
    required property CustomerListPart customers

    // A long press on a customer with an open cart: its seat menu.
    signal seatMenuRequested(string seatId)

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        TextField {
            id: search
            objectName: "customerSearch"
            Layout.fillWidth: true
            placeholderText: "Kunde suchen..."
            leftPadding: 40
            rightPadding: text !== "" ? 40 : 12
            text: list.customers.customerSearch
            onTextEdited: list.customers.customerSearch = text
            Accessible.role: Accessible.EditableText
            Accessible.name: "Kunde suchen"
            MaterialIcon {
                name: "search"
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                color: AppTheme.mutedText
            }
            ToolButton {
                visible: search.text !== ""
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                contentItem: MaterialIcon { name: "clear" }
                Accessible.name: "Suche leeren"
                onClicked: list.customers.customerSearch = ""
            }
        }

        Label {
            objectName: "customerResults"
            visible: list.customers.customerSearch !== ""
            text: list.customers.customerResultText
            color: AppTheme.mutedText
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                anchors.centerIn: parent
                visible: list.customers.customers.count === 0
                spacing: 12
                MaterialIcon { name: "person_search"; size: 64; color: AppTheme.mutedText; Layout.alignment: Qt.AlignHCenter }
                Label {
                    objectName: "customerEmpty"
                    text: list.customers.customerEmptyText
                    color: AppTheme.mutedText
                    Layout.alignment: Qt.AlignHCenter
                }
            }

            ListView {
                objectName: "customerList"
                anchors.fill: parent
                visible: list.customers.customers.count > 0
                clip: true
                spacing: 8
                model: list.customers.customers
                delegate: AbstractButton {
                    id: row
                    required property string seatId
                    required property string name
                    required property bool occupied
                    required property string subtitle

                    objectName: "customer-" + seatId
                    width: ListView.view.width
                    padding: 12
                    Accessible.role: Accessible.Button
                    Accessible.name: name + ", " + subtitle
                    onClicked: list.customers.openTable(seatId)
                    // Only a customer with an open cart has a menu.
                    onPressAndHold: if (occupied) list.seatMenuRequested(seatId)

                    background: Rectangle {
                        radius: 12
                        color: row.occupied ? (AppTheme.dark ? "#1A2B40" : "#E3F2FD") : (AppTheme.dark ? "#2A2A2A" : "white")
                        border.width: row.occupied ? 2 : 1
                        border.color: row.occupied ? "#1E88E5" : AppTheme.divider
                        opacity: row.down ? 0.85 : 1
                    }
                    contentItem: RowLayout {
                        spacing: 12
                        Rectangle {
                            implicitWidth: 40; implicitHeight: 40; radius: 20
                            color: row.occupied ? AppTheme.readable("#1E88E5", "white") : "#757575"
                            MaterialIcon { anchors.centerIn: parent; name: "person"; color: "white" }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label { text: row.name; font.bold: true; elide: Text.ElideRight; Layout.fillWidth: true }
                            Label {
                                text: row.subtitle
                                color: row.occupied ? AppTheme.readable("#1E88E5", AppTheme.dark ? "#1A2B40" : "#E3F2FD") : AppTheme.mutedText
                                font.pixelSize: 12
                            }
                        }
                        Rectangle {
                            visible: row.occupied
                            radius: 10
                            color: "#BBDEFB"
                            implicitWidth: activeText.implicitWidth + 16
                            implicitHeight: activeText.implicitHeight + 6
                            Label { id: activeText; anchors.centerIn: parent; text: "Aktiv"; color: "#0D47A1"; font.pixelSize: 12; font.bold: true }
                        }
                        MaterialIcon { name: "arrow_forward_ios"; size: 16; color: AppTheme.mutedText }
                    }
                }
            }
        }
    }
}
