import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// Shown for a location that fits no route.
ScreenPage {
    id: page
    title: "Seite nicht gefunden"
    objectName: "navigationErrorPage"
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        spacing: 16
        MaterialIcon {
            name: "error_outline"
            size: 64
            color: "#FF9800"
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: "Navigation Error: " + (page.route.error || "")
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        PlatformButton {
            objectName: "backToStartButton"
            text: "Zurück zum Start"
            Layout.alignment: Qt.AlignHCenter
            tapAction: () => App.router.go(App.router.startLocation)
        }
    }
}
