import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// Placeholder of the manual discount panel (opened by the "Rabatt" chip):
// the percent/amount input comes with the discount work.
Rectangle {
    id: section
    objectName: "discountSection"
    property CheckoutScreenState screen: null
    visible: screen ? screen.showDiscountSection : false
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
            Label { text: "Rabatt"; font.bold: true; Layout.fillWidth: true }
            ToolButton {
                objectName: "discountSectionClose"
                contentItem: MaterialIcon { name: "close" }
                Accessible.name: "Rabatt schließen"
                onClicked: section.screen.clearDiscount()
            }
        }
        Label {
            Layout.fillWidth: true
            text: "Rabatte können an dieser Kasse noch nicht vergeben werden."
            wrapMode: Text.WordWrap
            color: AppTheme.mutedText
        }
    }
}
