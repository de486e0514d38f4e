import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// Shown while a payment runs; it replaces the checkout and its buttons.
Rectangle {
    id: card
    objectName: "checkoutProcessing"
    property string status: ""
    // An approved card sale whose booking failed: book it again or reverse it.
    property bool cardBookingOpen: false
    signal rebookRequested()
    signal reverseRequested()
    width: 360
    height: content.implicitHeight + 48
    radius: AppTheme.cardRadius
    color: AppTheme.card
    border.color: AppTheme.cardBorder

    ColumnLayout {
        id: content
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 12
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: !card.cardBookingOpen
            running: card.visible && !card.cardBookingOpen
            Accessible.name: "Zahlung läuft"
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Zahlung wird verarbeitet"
            font.pixelSize: 18
            font.bold: true
        }
        Label {
            objectName: "checkoutProcessingStatus"
            Layout.fillWidth: true
            visible: card.status !== ""
            text: card.status
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            visible: !card.cardBookingOpen
            text: "Bitte warten Sie..."
            color: AppTheme.mutedText
        }
        Button {
            objectName: "checkoutRebook"
            Layout.fillWidth: true
            visible: card.cardBookingOpen
            text: "Erneut buchen"
            highlighted: true
            Material.accent: AppTheme.buttonFill
            Accessible.name: text
            onClicked: card.rebookRequested()
        }
        Button {
            objectName: "checkoutReverseCard"
            Layout.fillWidth: true
            visible: card.cardBookingOpen
            text: "Zahlung am Terminal stornieren"
            flat: true
            Accessible.name: text
            onClicked: card.reverseRequested()
        }
    }
}
