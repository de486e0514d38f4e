import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The invoice's lines: quantity badge, name, sides, discount, notes, line total.
ColumnLayout {
    id: list
    property var items: []
    spacing: 12
    Repeater {
        model: list.items
        delegate: RowLayout {
            required property var modelData
            Layout.fillWidth: true
            spacing: 8
            Rectangle {
                Layout.alignment: Qt.AlignTop
                implicitWidth: qty.implicitWidth + 12
                implicitHeight: qty.implicitHeight + 6
                radius: 4
                color: AppTheme.fieldFill
                Label { id: qty; anchors.centerIn: parent; text: modelData.quantity; font.pixelSize: 12; font.weight: Font.DemiBold }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { text: modelData.name; font.pixelSize: 14; wrapMode: Text.Wrap; Layout.fillWidth: true }
                Repeater {
                    model: modelData.sides
                    Label {
                        required property string modelData
                        objectName: "orderItemSide"
                        text: "+ " + modelData
                        color: AppTheme.mutedText
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                Label {
                    visible: modelData.discount !== ""
                    text: modelData.discount
                    color: "#E53935"
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                // The note in amber, dark enough to read on the card.
                RowLayout {
                    visible: modelData.notes !== ""
                    Layout.fillWidth: true
                    spacing: 4
                    MaterialIcon {
                        Layout.alignment: Qt.AlignTop
                        name: "sticky_note_2"
                        size: 14
                        color: AppTheme.ink("#FFA000")
                    }
                    Label {
                        objectName: "orderItemNote"
                        text: modelData.notes
                        color: AppTheme.ink("#FFA000")
                        font.pixelSize: 12
                        font.italic: true
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
            Label { Layout.alignment: Qt.AlignTop; text: modelData.total; font.pixelSize: 13; font.weight: Font.Medium }
        }
    }
}
