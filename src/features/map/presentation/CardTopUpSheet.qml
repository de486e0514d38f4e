import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The customer-card top-up sheet. The top-up itself comes with the checkout;
// until then the sheet says so.
Popup {
    id: sheet
    objectName: "cardTopUpSheet"
    parent: Overlay.overlay
    modal: true
    width: parent ? parent.width : 400
    height: (parent ? parent.height : 600) * 0.92
    y: (parent ? parent.height : 600) - height
    // Paying with a card: {"voucherCode", "voucherAmount"}; the checkout
    // validates the code (the table map and the drawer ignore it).
    signal resultChosen(var result)

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12
        Rectangle { Layout.alignment: Qt.AlignHCenter; width: 40; height: 4; radius: 2; color: AppTheme.divider }
        RowLayout {
            spacing: 8
            MaterialIcon { name: "credit_card"; size: 28 }
            Label { text: "Kundenkarte aufladen"; font.bold: true; font.pixelSize: 20 }
        }
        Label {
            objectName: "cardTopUpPlaceholder"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "Das Aufladen von Kundenkarten ist auf diesem Gerät noch nicht verfügbar."
            color: AppTheme.mutedText
        }
        Item { Layout.fillHeight: true }
        Button {
            Layout.alignment: Qt.AlignRight
            text: "Schließen"
            onClicked: sheet.close()
        }
    }
}
