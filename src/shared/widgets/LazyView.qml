import QtQuick

// A panel or dialog built the first time it is wanted and kept from then on.
// A screen's panels that are hidden at its start (an error view, a list of
// another view mode, a dialog) cost nothing there, neither objects nor fonts
// nor memory, and keep their state once built. Wanted now: `shown` (a panel
// shows while it is true); a dialog calls build() and opens `item`.
Loader {
    property bool shown: false

    function build() {
        active = true
        return item
    }

    visible: shown
    active: false
    onShownChanged: if (shown) active = true
    Component.onCompleted: if (shown) active = true
}
