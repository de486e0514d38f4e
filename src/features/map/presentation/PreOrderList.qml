import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The pre-orders of a pre-orders section: search, a summary line and one
// card per pre-order, narrowed by its time and status filters. Given its own
// part, which it hands on to the details dialog.
Item {
    id: list
    required property PreOrderListPart preOrders

    readonly property var tints: ({
        orange: "#FB8C00", blue: "#1E88E5", purple: "#8E24AA", green: "#43A047", grey: "#757575", red: "#E53935"
    })
    function tint(name) { return tints[name] || tints.orange }
    function fade(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    Connections {
        target: list.preOrders
        function onPreOrderDetailsRequested(seatId) { details.openFor(seatId) }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        TextField {
            id: search
            objectName: "preOrderSearch"
            Layout.fillWidth: true
            placeholderText: "Vorbestellung suchen …"
            leftPadding: 40
            rightPadding: text !== "" ? 40 : 12
            text: list.preOrders.preOrderSearch
            onTextEdited: list.preOrders.preOrderSearch = text
            Accessible.role: Accessible.EditableText
            Accessible.name: "Vorbestellung suchen"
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
                onClicked: list.preOrders.preOrderSearch = ""
            }
        }

        RowLayout {
            spacing: 6
            MaterialIcon { name: "filter_list"; size: 18; color: AppTheme.mutedText }
            Label {
                objectName: "preOrderSummary"
                text: list.preOrders.preOrderSummary
                color: AppTheme.mutedText
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                anchors.centerIn: parent
                visible: list.preOrders.preOrders.count === 0
                spacing: 12
                MaterialIcon { name: "event"; size: 64; color: AppTheme.mutedText; Layout.alignment: Qt.AlignHCenter }
                Label {
                    objectName: "preOrderEmpty"
                    text: list.preOrders.preOrderEmptyText
                    color: AppTheme.mutedText
                    Layout.alignment: Qt.AlignHCenter
                }
            }

            ListView {
                objectName: "preOrderList"
                anchors.fill: parent
                visible: list.preOrders.preOrders.count > 0
                clip: true
                spacing: 10
                model: list.preOrders.preOrders
                delegate: AbstractButton {
                    id: card
                    required property string seatId
                    required property string name
                    required property string statusLabel
                    required property string statusColor
                    required property string articles
                    required property string timeText
                    required property string relative
                    required property bool overdue
                    required property string notes
                    required property var chips
                    required property string more
                    readonly property color accent: list.tint(statusColor)
                    // The accent as text and icon: readable on its faded tint.
                    readonly property color accentInk: AppTheme.ink(accent)

                    objectName: "preOrder-" + seatId
                    width: ListView.view.width
                    padding: 14
                    Accessible.role: Accessible.Button
                    Accessible.name: name + ", " + statusLabel + ", " + timeText
                    onClicked: list.preOrders.openPreOrder(seatId)

                    background: Rectangle {
                        radius: 12
                        color: card.overdue ? (AppTheme.dark ? "#3B1F1F" : "#FFEBEE")
                                            : (AppTheme.dark ? "#2A2A2A" : "white")
                        border.width: card.overdue ? 2 : 1
                        border.color: card.overdue ? "#E53935" : list.fade(card.accent, 0.4)
                        opacity: card.down ? 0.85 : 1
                    }
                    contentItem: ColumnLayout {
                        spacing: 8
                        RowLayout {
                            spacing: 12
                            Rectangle {
                                implicitWidth: 40; implicitHeight: 40; radius: 20
                                color: list.fade(card.accent, 0.15)
                                MaterialIcon { anchors.centerIn: parent; name: "event"; color: card.accentInk }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label { text: card.name; font.bold: true; elide: Text.ElideRight; Layout.fillWidth: true }
                                Label { text: card.articles; color: AppTheme.mutedText; font.pixelSize: 12 }
                            }
                            Rectangle {
                                radius: 10
                                color: list.fade(card.accent, 0.15)
                                implicitWidth: statusText.implicitWidth + 16
                                implicitHeight: statusText.implicitHeight + 6
                                Label {
                                    id: statusText
                                    anchors.centerIn: parent
                                    text: card.statusLabel
                                    color: card.accentInk
                                    font.pixelSize: 12
                                    font.bold: true
                                }
                            }
                        }
                        RowLayout {
                            spacing: 8
                            MaterialIcon { name: "schedule"; size: 16; color: card.overdue ? AppTheme.ink("#E53935") : AppTheme.mutedText }
                            Label {
                                text: card.timeText
                                color: card.overdue ? AppTheme.ink("#E53935") : AppTheme.textOnSurface
                                font.bold: card.overdue
                            }
                            Rectangle {
                                visible: card.relative !== ""
                                radius: 8
                                color: card.overdue ? AppTheme.readable("#E53935", "white") : list.fade(card.accent, 0.15)
                                implicitWidth: relativeText.implicitWidth + 12
                                implicitHeight: relativeText.implicitHeight + 4
                                Label {
                                    id: relativeText
                                    anchors.centerIn: parent
                                    text: card.relative
                                    font.pixelSize: 11
                                    color: card.overdue ? "white" : card.accentInk
                                }
                            }
                            Item { Layout.fillWidth: true }
                            MaterialIcon { name: "arrow_forward_ios"; size: 16; color: AppTheme.mutedText }
                        }
                        RowLayout {
                            visible: card.notes !== ""
                            spacing: 8
                            MaterialIcon { name: "notes"; size: 16; color: AppTheme.mutedText }
                            Label {
                                text: card.notes
                                font.italic: true
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                Layout.fillWidth: true
                            }
                        }
                        Flow {
                            visible: card.chips.length > 0
                            Layout.fillWidth: true
                            spacing: 6
                            Repeater {
                                model: card.chips
                                delegate: Rectangle {
                                    required property string modelData
                                    radius: 8
                                    color: AppTheme.fieldFill
                                    implicitWidth: chipText.implicitWidth + 12
                                    implicitHeight: chipText.implicitHeight + 6
                                    Label { id: chipText; anchors.centerIn: parent; text: parent.modelData; font.pixelSize: 12 }
                                }
                            }
                        }
                        Label {
                            visible: card.more !== ""
                            text: card.more
                            color: AppTheme.mutedText
                            font.pixelSize: 12
                        }
                    }
                }
            }
        }
    }

    PreOrderDetailsDialog {
        id: details
        preOrders: list.preOrders
    }
}
