import QtQuick
import Velquarin

// One Material icon by its name ("wifi_off", "arrow_forward", ...).
Text {
    property string name
    property real size: 24
    text: name
    font.family: AppTheme.iconFont
    font.pixelSize: size
    color: AppTheme.textOnSurface
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
