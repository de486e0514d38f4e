import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The catalogue of the order screen: category bar above the product area.
Rectangle {
    id: panel
    property OrderScreenState screen: null
    radius: 16
    color: AppTheme.card
    border.color: AppTheme.cardBorder

    Label {
        anchors.centerIn: parent
        text: "Produkte"
        color: AppTheme.mutedText
    }
}
