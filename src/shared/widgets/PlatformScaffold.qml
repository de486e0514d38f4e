import QtQuick
import QtQuick.Controls
import Velquarin

// Page frame of the sign-in screens: the body on the page background (the
// theme's unless given).
Page {
    id: scaffold
    property color backgroundColor: AppTheme.pageBackground
    padding: 0
    background: Rectangle { color: scaffold.backgroundColor }
}
