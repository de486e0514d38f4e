import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "Senden": the receipt goes out as a link by WhatsApp, SMS or e-mail. A
// choice closes the dialog and starts the payment without waiting for it.
Dialog {
    id: dialog
    objectName: "sendOptionsDialog"
    signal modeChosen(string mode)
    title: "Senden"
    modal: true
    Overlay.modal: Rectangle { color: AppTheme.backdrop }
    anchors.centerIn: Overlay.overlay
    width: 360
    padding: 24
    background: Rectangle { radius: AppTheme.dialogRadius; color: AppTheme.dialog }

    function choose(mode) {
        close()
        modeChosen(mode)
    }

    // A choice says which mode it stands for; the dialog does the rest.
    component Choice: Button {
        signal chosen()
        Layout.fillWidth: true
        flat: true
        Accessible.name: text
        background: Rectangle { radius: AppTheme.buttonRadius; color: "transparent"; border.color: AppTheme.cardBorder }
        onClicked: chosen()
    }

    ColumnLayout {
        width: 312
        spacing: 8
        Choice { objectName: "sendWhatsApp"; text: "WhatsApp senden"; onChosen: dialog.choose("whatsapp") }
        Choice { objectName: "sendSms"; text: "SMS senden"; onChosen: dialog.choose("sms") }
        Choice { objectName: "sendEmail"; text: "E-Mail senden"; onChosen: dialog.choose("email") }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "sendCancel"
            text: "Abbrechen"
            flat: true
            Accessible.name: text
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
