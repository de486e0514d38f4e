import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// Placeholder of the voucher panel (opened by the "Gutschein" chip): the
// code field, the check and the quick-voucher chips come with the voucher
// work. Until then it names the branch's quick vouchers and can be closed.
Rectangle {
    id: section
    objectName: "voucherSection"
    property CheckoutScreenState screen: null
    visible: screen ? screen.showVoucherSection : false
    implicitHeight: visible ? content.implicitHeight + 24 : 0
    radius: 8
    color: "transparent"
    border.color: AppTheme.cardBorder

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            Label { text: "Gutschein"; font.bold: true; Layout.fillWidth: true }
            ToolButton {
                objectName: "voucherSectionClose"
                contentItem: MaterialIcon { name: "close" }
                Accessible.name: "Gutschein schließen"
                onClicked: section.screen.clearVoucher()
            }
        }
        Label {
            Layout.fillWidth: true
            text: "Gutscheine können an dieser Kasse noch nicht eingelöst werden."
            wrapMode: Text.WordWrap
            color: AppTheme.mutedText
        }
    }
}
