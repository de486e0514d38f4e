import QtQuick
import QtQuick.Controls
import Velquarin

// Base of every routed page: the route it shows (see Router) and the
// screen state whose life ends when the page leaves the stack.
PlatformScaffold {
    property var route: ({})
    property QtObject screenState: null
    // Screen readers announce the page by its title.
    Accessible.name: title
    StackView.onRemoved: if (screenState) screenState.dispose()
    Component.onDestruction: if (screenState) screenState.dispose()
}
