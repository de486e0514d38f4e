import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The app bar of the warehouse screens: the back button and the title.
ToolBar {
    id: bar
    property string title
    signal backClicked()
    background: Rectangle {
        color: AppTheme.surface
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.divider }
    }
    RowLayout {
        anchors.fill: parent
        ToolButton {
            objectName: "warehouseBack"
            Accessible.name: "Zurück"
            contentItem: MaterialIcon { name: "arrow_back"; size: 22 }
            onClicked: bar.backClicked()
        }
        Label {
            objectName: "warehouseTitle"
            text: bar.title
            font.pixelSize: 20
            font.bold: true
            elide: Text.ElideRight
            Layout.fillWidth: true
            leftPadding: 12
        }
    }
}
