import QtQuick
import QtQuick.Controls
import Velquarin

// A filled button of the checkout's panels and dialogs, readable in both
// themes (the theme's primary colour with its own text colour).
Button {
    id: button
    implicitHeight: 44
    leftPadding: 16
    rightPadding: 16
    Accessible.name: text
    contentItem: Label {
        text: button.text
        color: button.enabled ? AppTheme.textOnPrimary : AppTheme.mutedText
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: AppTheme.buttonRadius
        color: button.enabled ? AppTheme.primary : (AppTheme.dark ? "#424242" : "#E0E0E0")
        opacity: button.down ? 0.85 : 1
    }
}
