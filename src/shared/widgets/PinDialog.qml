import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The modal PIN dialog (staff PIN and admin PIN): the entry's title and
// prompt over the keypad, and "Abbrechen". A tap outside does not close it;
// the back action (Escape) does, and counts as cancelled.
Dialog {
    id: dialog
    objectName: "pinDialog"
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: Math.min((parent ? parent.width : 400) - 32, 400)
    padding: 24
    property PinEntry entry: null

    function present(pinEntry) {
        if (entry && entry !== pinEntry)
            entry.cancel()
        entry = pinEntry
        pinEntry.finished.connect(() => dialog.close())
        open()
    }

    onClosed: {
        if (entry)
            entry.cancel()
        entry = null
    }

    background: Rectangle { radius: 16; color: AppTheme.dialog }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }

    contentItem: ColumnLayout {
        spacing: 8
        Label {
            objectName: "pinDialogTitle"
            Layout.alignment: Qt.AlignHCenter
            text: dialog.entry ? dialog.entry.title : ""
            font.pixelSize: 20
            font.bold: true
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 12
            text: dialog.entry ? dialog.entry.prompt : ""
            font.pixelSize: 14
            color: AppTheme.mutedText
            horizontalAlignment: Text.AlignHCenter
        }
        PinKeypad {
            Layout.fillWidth: true
            entry: dialog.entry
        }
        Button {
            objectName: "pinCancel"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            flat: true
            text: "Abbrechen"
            onClicked: dialog.close()
        }
    }
}
