import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The bare app shown when the start failed; it must be restarted.
ApplicationWindow {
    id: window
    property string errorText
    width: 1024
    height: 700
    visible: true
    title: "Velquarin POS"
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(window.width - 48, 640)
        spacing: 16
        Text {
            text: "error"
            font.family: "Material Icons"
            font.pixelSize: 64
            color: "#F44336"
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: "App-Startfehler"
            font.pixelSize: 24
            font.bold: true
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "startupError"
            text: window.errorText
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
