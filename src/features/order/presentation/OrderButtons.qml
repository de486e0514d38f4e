import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "Stornieren", "Splitten", "Umbuchen", then "Absenden" and "Bezahlen" (or
// "Abschließen" on a special booking, "Platz leeren" once it is booked).
GridLayout {
    id: buttons
    property OrderCartPart cart: null
    readonly property bool lines: cart ? cart.itemCount > 0 : false
    readonly property bool kiosk: cart ? cart.kiosk : false
    columns: 6
    rowSpacing: 6
    columnSpacing: 6

    component OrderButton: Button {
        id: b
        property string iconName
        property color tint: "#2196F3"
        property bool dimmed: false
        Layout.fillWidth: true
        Layout.preferredHeight: 56
        opacity: dimmed ? 0.5 : 1
        Accessible.name: text
        contentItem: ColumnLayout {
            spacing: 2
            MaterialIcon { Layout.alignment: Qt.AlignHCenter; name: b.iconName; size: 20; color: "white" }
            Label { Layout.alignment: Qt.AlignHCenter; text: b.text; color: "white"; font.bold: true; font.pixelSize: 12 }
        }
        background: Rectangle { radius: 10; color: b.enabled ? AppTheme.readable(b.tint, "white") : "#BDBDBD" }
    }

    OrderButton {
        objectName: "clearCartButton"; text: "Stornieren"; iconName: "delete"; tint: "#F44336"
        Layout.columnSpan: 2; enabled: buttons.lines
        onClicked: clearCartDialog.open()
    }
    ClearCartDialog { id: clearCartDialog; cart: buttons.cart }
    Connections {
        target: buttons.cart
        // The cart changed before the clear reached the server: ask again.
        function onDialogRequested(kind) { if (kind === "clearCart" && buttons.visible) clearCartDialog.open() }
    }
    OrderButton {
        objectName: "splitButton"; text: "Splitten"; iconName: "call_split"; tint: "#FF9800"
        Layout.columnSpan: 2; enabled: buttons.lines
        onClicked: buttons.cart.showSplitDialog()
    }
    OrderButton {
        objectName: "transferButton"; text: "Umbuchen"; iconName: "swap_horiz"; tint: "#2196F3"
        Layout.columnSpan: 2; enabled: buttons.lines
        onClicked: buttons.cart.showTransferDialog()
    }
    OrderButton {
        objectName: "sendButton"; text: "Absenden"; iconName: "send"
        Layout.columnSpan: 3
        enabled: buttons.lines && !buttons.kiosk && buttons.cart && !buttons.cart.sending && !buttons.cart.saving
        tint: "#2196F3"
        dimmed: !enabled || !(buttons.cart && buttons.cart.hasUnprintedUnits)
        onClicked: buttons.cart.send()
    }
    OrderButton {
        objectName: "payButton"
        readonly property bool special: buttons.cart ? buttons.cart.specialBooking : false
        // Booked already, only the seat is left to clear: never book twice.
        readonly property bool booked: special && buttons.cart.specialBookingBooked
        text: booked ? "Platz leeren" : special ? "Abschließen" : "Bezahlen"
        iconName: special ? "task_alt" : "payments"
        tint: special ? "#9C27B0" : "#4CAF50"
        Layout.columnSpan: 3
        enabled: buttons.lines && buttons.cart && !buttons.cart.checkingOut
        dimmed: !enabled
        onClicked: buttons.cart.checkout()
    }
}
