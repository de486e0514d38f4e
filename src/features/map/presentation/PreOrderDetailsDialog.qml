import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The details of one pre-order: time, status, notes and lines with sides.
Dialog {
    id: dialog
    required property PreOrderListPart preOrders
    property var details: ({})

    function openFor(seatId) {
        details = preOrders.preOrderDetails(seatId)
        if (details.name !== undefined)
            open()
    }

    objectName: "preOrderDetails"
    modal: true
    Overlay.modal: Rectangle { color: AppTheme.backdrop }
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(450, parent ? parent.width - 32 : 450)
    height: Math.min(500, parent ? parent.height - 32 : 500)
    padding: 16

    header: RowLayout {
        Label { text: "Vorbestellung"; font.bold: true; font.pixelSize: 20; Layout.margins: 16; Layout.fillWidth: true }
        ToolButton {
            Layout.rightMargin: 8
            contentItem: MaterialIcon { name: "close" }
            Accessible.name: "Schließen"
            onClicked: dialog.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: 12
        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentHeight: body.implicitHeight
            ColumnLayout {
                id: body
                width: parent.width
                spacing: 8
                RowLayout {
                    MaterialIcon { name: "event"; size: 18 }
                    Label { text: dialog.details.name || ""; font.bold: true; Layout.fillWidth: true; wrapMode: Text.Wrap }
                }
                RowLayout {
                    MaterialIcon { name: "schedule"; size: 18 }
                    Label { text: dialog.details.timeText || "" }
                }
                RowLayout {
                    MaterialIcon { name: "info"; size: 18 }
                    Label { objectName: "preOrderDetailsStatus"; text: dialog.details.statusLabel || ""; font.bold: true }
                }
                Label { visible: !!dialog.details.notes; text: "Notizen"; font.bold: true; Layout.topMargin: 8 }
                Label { visible: !!dialog.details.notes; text: dialog.details.notes || ""; wrapMode: Text.Wrap; Layout.fillWidth: true }
                Label {
                    visible: (dialog.details.items || []).length > 0
                    text: "Artikel"
                    font.bold: true
                    Layout.topMargin: 8
                }
                Repeater {
                    model: dialog.details.items || []
                    delegate: ColumnLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 2
                        RowLayout {
                            Label { text: modelData.quantity }
                            Label { text: modelData.name; Layout.fillWidth: true; elide: Text.ElideRight }
                            Label { text: modelData.total }
                        }
                        Repeater {
                            model: modelData.sides
                            delegate: RowLayout {
                                required property var modelData
                                Layout.leftMargin: 24
                                Label { text: modelData.name; color: AppTheme.mutedText; Layout.fillWidth: true }
                                Label { text: modelData.amount; color: AppTheme.mutedText }
                            }
                        }
                    }
                }
                Rectangle {
                    visible: (dialog.details.items || []).length > 0
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: AppTheme.divider
                }
                RowLayout {
                    visible: (dialog.details.items || []).length > 0
                    Label { text: "Gesamt"; font.bold: true; Layout.fillWidth: true }
                    Label { text: dialog.details.total || ""; font.bold: true }
                }
            }
        }
        Button {
            text: "Schliessen"
            Layout.fillWidth: true
            onClicked: dialog.close()
        }
    }
}
