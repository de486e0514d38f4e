import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velquarin

// A filled button; without an action (`tapAction` unset) it is drawn
// disabled.
Button {
    id: button
    property var tapAction: null
    enabled: tapAction !== null
    // Not "highlighted": Material would draw a highlighted button's text in
    // its own colour (white, also on the white fill of the dark theme).
    implicitHeight: Math.max(AppTheme.minButtonSize, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: AppTheme.buttonPaddingH
    rightPadding: AppTheme.buttonPaddingH
    topPadding: AppTheme.buttonPaddingV / 2
    bottomPadding: AppTheme.buttonPaddingV / 2
    Material.background: AppTheme.primary
    Material.foreground: AppTheme.textOnPrimary
    background: Rectangle {
        implicitWidth: AppTheme.minButtonSize
        implicitHeight: AppTheme.minButtonSize
        radius: AppTheme.buttonRadius
        color: button.enabled ? AppTheme.primary : (AppTheme.dark ? "#424242" : "#E0E0E0")
        opacity: button.down ? 0.85 : 1
    }
    onClicked: if (tapAction) tapAction()
}
