import QtQuick
import QtQuick.Controls
import Velquarin

// The start-up build-error view: a window of its own when the root view
// cannot be built.
ApplicationWindow {
    property alias heading: view.heading
    property alias errorText: view.errorText
    property alias stackText: view.stackText
    property alias monospaceStack: view.monospaceStack
    width: 1024
    height: 700
    visible: true
    title: "Velquarin POS"
    BuildErrorView { id: view; anchors.fill: parent }
}
