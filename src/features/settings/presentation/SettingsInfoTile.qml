import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// A notice tinted with its colour: icon, title and a grey message.
Rectangle {
    id: tile
    property color tone: "#FF9800"
    property string iconName: "info"
    property string title
    property string message

    Layout.fillWidth: true
    implicitHeight: row.implicitHeight + 24
    radius: 8
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.08)
    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.3)

    RowLayout {
        id: row
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 12 }
        spacing: 12
        MaterialIcon { name: tile.iconName; size: 20; color: tile.tone; Layout.alignment: Qt.AlignTop }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label { text: tile.title; font.weight: Font.DemiBold; Layout.fillWidth: true; wrapMode: Text.WordWrap }
            Label {
                text: tile.message
                font.pixelSize: 12
                color: AppTheme.mutedText
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
            }
        }
    }
}
