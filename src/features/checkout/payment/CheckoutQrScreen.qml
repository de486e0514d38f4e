import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// "/checkout/qr": the paid invoice's receipt as a QR code of the community
// link; copy or share the link; "Fertig" returns to the table map.
ScreenPage {
    id: page
    title: "Zahlung abgeschlossen"
    objectName: "checkoutQrScreen"
    screenState: screen
    readonly property var args: route && route.arguments ? route.arguments : ({})

    CheckoutQrScreenState {
        id: screen
        branchId: page.args.branchId || ""
        invoice: page.args.invoice || ""
        hash: page.args.hash || ""
        amount: page.args.amount || 0
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, card.implicitHeight + 48)
        clip: true

        Rectangle {
            id: card
            anchors.centerIn: parent
            width: Math.min(page.width - 32, 440)
            implicitHeight: column.implicitHeight + 48
            height: implicitHeight
            radius: AppTheme.cardRadius
            color: AppTheme.card
            border.color: AppTheme.cardBorder

            ColumnLayout {
                id: column
                anchors.fill: parent
                anchors.margins: 24
                spacing: 12

                Label {
                    text: "Zahlung abgeschlossen"
                    font.pixelSize: 22
                    font.bold: true
                    color: AppTheme.primary
                    Layout.alignment: Qt.AlignHCenter
                }
                QrCodeItem {
                    objectName: "checkoutQrCode"
                    text: screen.communityLink
                    Layout.preferredWidth: 240
                    Layout.preferredHeight: 240
                    Layout.alignment: Qt.AlignHCenter
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "QR-Code der Rechnung " + screen.invoice
                }
                Label {
                    text: "Rechnung " + screen.invoice
                    font.bold: true
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    text: "Scanne den QR-Code mit der VELQUARIN Community App"
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                }
                TextEdit {
                    objectName: "checkoutQrLink"
                    text: screen.communityLink
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    font.pixelSize: 11
                    color: AppTheme.mutedText
                    horizontalAlignment: TextEdit.AlignHCenter
                    Layout.fillWidth: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Link der Rechnung"
                }
                RowLayout {
                    spacing: 12
                    Layout.fillWidth: true
                    Button {
                        objectName: "checkoutQrCopy"
                        text: "Link kopieren"
                        Accessible.name: text
                        Layout.fillWidth: true
                        onClicked: screen.copyLink()
                    }
                    Button {
                        objectName: "checkoutQrShare"
                        text: "Link teilen"
                        Accessible.name: text
                        Layout.fillWidth: true
                        onClicked: screen.shareLink()
                    }
                }
                Button {
                    objectName: "checkoutQrDone"
                    text: "Fertig"
                    highlighted: true
                    Material.accent: AppTheme.buttonFill
                    Accessible.name: text
                    Layout.fillWidth: true
                    onClicked: screen.done()
                }
            }
        }
    }
}
