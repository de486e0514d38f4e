import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    id: window
    width: 1280
    height: 800
    visible: true
    title: "Velquarin POS"
    Material.theme: Material.System
}
