import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The band at the top of the checkout: the way back and the amount due,
// both hidden while a payment runs and after it; the amount also while the
// bill loads.
Rectangle {
    id: header
    property CheckoutScreenState screen: null
    // The bill's amount due.
    property string amountDueText: ""
    readonly property int view: screen ? screen.view : CheckoutScreenState.Loading
    readonly property bool done: view === CheckoutScreenState.Success
    readonly property bool processing: screen ? screen.isProcessing : false
    color: AppTheme.card
    implicitHeight: 72

    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.divider }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 16
        spacing: 8
        ToolButton {
            objectName: "checkoutBack"
            visible: !header.done && !header.processing
            contentItem: MaterialIcon { name: "arrow_back" }
            Accessible.name: "Zurück"
            onClicked: header.screen.back()
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: header.done || header.processing ? 8 : 0
            spacing: 0
            Label {
                objectName: "checkoutTitle"
                Layout.fillWidth: true
                text: "Kasse"
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
            }
            Label {
                objectName: "checkoutSubtitle"
                visible: text !== ""
                // Only while a payment runs: the title already says "Kasse".
                text: header.processing ? "Wird verarbeitet..." : ""
                font.pixelSize: 12
                color: AppTheme.mutedText
            }
        }
        ColumnLayout {
            visible: !header.done && !header.processing && header.view !== CheckoutScreenState.Loading && header.view !== CheckoutScreenState.Trouble
            spacing: 0
            Label {
                Layout.alignment: Qt.AlignRight
                text: "Zu zahlen"
                font.pixelSize: 12
                color: AppTheme.mutedText
            }
            Label {
                objectName: "checkoutHeaderAmount"
                Layout.alignment: Qt.AlignRight
                text: header.amountDueText
                font.pixelSize: 26
                font.bold: true
            }
        }
    }
}
