import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The card of every settings tab: an icon and a bold title, then the
// children one under the other.
Rectangle {
    id: card
    property string iconName
    property string title
    property color iconColor: AppTheme.textOnSurface
    default property alias content: body.data

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 32
    radius: 12
    color: AppTheme.dark ? "#424242" : "white"
    border.color: AppTheme.dark ? "#4DFFFFFF" : "#14000000"

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        spacing: 16
        RowLayout {
            spacing: 12
            MaterialIcon { name: card.iconName; size: 20; color: card.iconColor }
            Label {
                text: card.title
                font.pixelSize: 16
                font.bold: true
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 8
        }
    }
}
