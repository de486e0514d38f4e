import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// Shown in place of a view whose build failed: the error and its trace.
Rectangle {
    id: view
    property string heading: "❌ Widget Build Error"
    property string errorText
    property string stackText
    property bool monospaceStack: false
    property var route: ({})
    color: AppTheme.red900

    Flickable {
        anchors.fill: parent
        anchors.margins: 16
        contentHeight: column.implicitHeight
        clip: true
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 12
            MaterialIcon { name: "error_outline"; size: 48; color: "white" }
            Label { text: view.heading; color: "white"; font.pixelSize: 24; font.bold: true; Layout.fillWidth: true; wrapMode: Text.Wrap }
            Label { text: view.errorText; color: "white"; font.pixelSize: 14; Layout.fillWidth: true; wrapMode: Text.Wrap }
            Label { text: "Stack Trace:"; color: "white"; font.pixelSize: 16; font.bold: true }
            Label {
                text: view.stackText
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 12
                font.family: view.monospaceStack ? AppTheme.monoFont : Qt.application.font.family
                Layout.fillWidth: true
                wrapMode: Text.WrapAnywhere
            }
        }
    }
}
