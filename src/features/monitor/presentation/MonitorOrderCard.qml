import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// One cart with open work on the kitchen monitor: the table, the age, the
// pending lines of the stations the filter shows, and "Erledigt".
Rectangle {
    id: card
    property string cartId
    property string title
    property string ageText
    property string ageTone: "grey"
    property var kitchenLines: []
    property var barLines: []
    property string filter: "all"
    signal done()

    readonly property color kitchenColor: "#FB8C00"
    readonly property color barColor: "#1E88E5"
    readonly property color ageColor: ageTone === "green" ? "#43A047"
                                    : ageTone === "orange" ? "#FB8C00"
                                    : ageTone === "red" ? "#E53935" : "#9E9E9E"
    readonly property bool showKitchen: filter !== "bar" && kitchenLines.length > 0
    readonly property bool showBar: filter !== "kitchen" && barLines.length > 0

    objectName: "monitorCard"
    radius: 8
    color: AppTheme.card
    border.width: 2
    border.color: Qt.rgba(ageColor.r, ageColor.g, ageColor.b, 0.5)
    clip: true

    component StationHeading: RowLayout {
        property color tint
        property string iconName
        property string label
        spacing: 6
        MaterialIcon { name: parent.iconName; size: 18; color: parent.tint }
        Label { text: parent.label; color: AppTheme.ink(parent.tint); font.bold: true; font.pixelSize: 14 }
    }

    component LineRow: ColumnLayout {
        property var line
        spacing: 2
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Label {
                objectName: "monitorLineQuantity"
                text: line.quantity
                font.bold: true
                font.pixelSize: 15
                Layout.alignment: Qt.AlignTop
            }
            Label {
                objectName: "monitorLineName"
                text: line.name
                wrapMode: Text.Wrap
                font.pixelSize: 15
                Layout.fillWidth: true
            }
            Rectangle {
                visible: line.qr
                radius: 4
                color: "#8E24AA"
                implicitWidth: qrLabel.implicitWidth + 8
                implicitHeight: qrLabel.implicitHeight + 2
                Label { id: qrLabel; anchors.centerIn: parent; text: "QR"; color: "white"; font.pixelSize: 10; font.bold: true }
            }
        }
        Label {
            visible: line.sides.length > 0
            text: line.sides
            leftPadding: 24
            color: AppTheme.mutedText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            Layout.fillWidth: true
        }
        Label {
            objectName: "monitorLineModifiers"
            visible: line.modifiers.length > 0
            text: line.modifiers
            leftPadding: 24
            color: AppTheme.mutedText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            Layout.fillWidth: true
        }
        Rectangle {
            visible: line.notes.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 24
            radius: 4
            color: AppTheme.dark ? "#4E3B00" : "#FFF8E1"
            border.color: "#FFB300"
            implicitHeight: notesLabel.implicitHeight + 8
            Label {
                id: notesLabel
                anchors.fill: parent
                anchors.margins: 4
                text: line.notes
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: AppTheme.dark ? "#FFE082" : "#5D4037"
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 2
        spacing: 0

        // Head strip: table, section, age.
        Rectangle {
            id: headStrip
            Layout.fillWidth: true
            implicitHeight: 44
            color: Qt.rgba(card.ageColor.r, card.ageColor.g, card.ageColor.b, 0.08)
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 8
                spacing: 6
                MaterialIcon { name: "event_seat"; size: 20 }
                Label {
                    objectName: "monitorCardTitle"
                    text: card.title
                    font.bold: true
                    font.pixelSize: 16
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
                Rectangle {
                    id: ageChip
                    visible: card.ageText.length > 0
                    radius: 10
                    color: Qt.rgba(card.ageColor.r, card.ageColor.g, card.ageColor.b, 0.15)
                    implicitWidth: ageRow.implicitWidth + 12
                    implicitHeight: 24
                    Row {
                        id: ageRow
                        anchors.centerIn: parent
                        spacing: 3
                        MaterialIcon { name: "schedule"; size: 14; color: card.ageColor }
                        Label {
                            objectName: "monitorCardAge"
                            text: card.ageText
                            // On the age's own tint over the head strip's over the card.
                            color: AppTheme.readable(card.ageColor, Qt.tint(Qt.tint(AppTheme.card, headStrip.color), ageChip.color))
                            font.pixelSize: 12
                            font.bold: true
                        }
                    }
                }
            }
        }

        // Body: the pending lines, scrolling when they do not fit.
        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: body.implicitHeight + 16
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            ColumnLayout {
                id: body
                x: 10
                y: 8
                width: parent.width - 20
                spacing: 4
                StationHeading {
                    visible: card.showKitchen
                    tint: card.kitchenColor
                    iconName: "restaurant"
                    label: "Küche"
                }
                Repeater {
                    model: card.showKitchen ? card.kitchenLines : []
                    delegate: LineRow { required property var modelData; line: modelData; Layout.fillWidth: true }
                }
                Item {
                    visible: card.filter === "all" && card.showKitchen && card.showBar
                    implicitHeight: 6
                }
                StationHeading {
                    visible: card.showBar
                    tint: card.barColor
                    iconName: "local_bar"
                    label: "Bar"
                }
                Repeater {
                    model: card.showBar ? card.barLines : []
                    delegate: LineRow { required property var modelData; line: modelData; Layout.fillWidth: true }
                }
            }
        }

        // Foot: the done button over the whole width.
        Button {
            objectName: "monitorDone"
            Layout.fillWidth: true
            Layout.margins: 6
            Accessible.name: "Erledigt: " + card.title
            Material.background: "#2E7D32"
            Material.foreground: "white"
            contentItem: Item {
                implicitWidth: doneRow.implicitWidth
                implicitHeight: doneRow.implicitHeight
                Row {
                    id: doneRow
                    anchors.centerIn: parent
                    spacing: 6
                    MaterialIcon { name: "check"; size: 20; color: "white" }
                    Label { text: "Erledigt"; color: "white"; font.bold: true; font.pixelSize: 15 }
                }
            }
            onClicked: card.done()
        }
    }
}
