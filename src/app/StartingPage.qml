import QtQuick
import QtQuick.Controls
import Velquarin

// The first frame while the session saved on the device is restored: the
// page background only, so a signed-in till never flashes the login screen.
// A restore that takes long (a slow server) shows that the app is working.
ScreenPage {
    objectName: "startingPage"
    title: "Velquarin POS"
    BusyIndicator {
        objectName: "startingBusy"
        anchors.centerIn: parent
        running: false
        visible: running
        Accessible.name: "Anmeldung wird geladen"
        Timer { interval: 800; running: true; onTriggered: parent.running = true }
    }
}
