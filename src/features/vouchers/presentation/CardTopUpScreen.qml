import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The customer-card top-up sheet of a branch: grab handle, title and close
// button over a scrolling list. The top-up itself is not built yet.
Item {
    id: root
    objectName: "cardTopUpScreen"
    property string branchId
    signal closeRequested()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            width: 40; height: 4; radius: 2
            color: AppTheme.divider
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Label { text: "Kundenkarte"; font.pixelSize: 20; font.bold: true; Layout.fillWidth: true }
            ToolButton {
                objectName: "cardTopUpClose"
                Accessible.name: "Schließen"
                contentItem: MaterialIcon { name: "close"; size: 22 }
                onClicked: root.closeRequested()
            }
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: 1
            delegate: Label {
                width: ListView.view.width
                padding: 24
                text: "Das Aufladen von Kundenkarten ist noch nicht umgesetzt."
                color: AppTheme.mutedText
                wrapMode: Text.Wrap
            }
        }
    }
}
