import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "Abmelden" from the time clock: the working time so far and the break in
// minutes. `confirmed` carries the break as typed.
Dialog {
    id: dialog
    objectName: "clockOutDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min((parent ? parent.width : 400) - 32, 400)
    padding: 24
    property string workDuration: "00:00"
    signal confirmed(string breakText)

    function openWith(duration) {
        workDuration = duration
        breakField.text = "0"
        open()
    }

    background: Rectangle { radius: AppTheme.dialogRadius; color: AppTheme.dialog }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }
    header: Label {
        text: "Abmelden"
        padding: 24
        bottomPadding: 0
        font.pixelSize: 20
        font.bold: true
    }

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            objectName: "clockOutDuration"
            text: "Arbeitszeit: " + dialog.workDuration
            font.bold: true
        }
        Label { text: "Pausenzeit (Minuten):" }
        TextField {
            id: breakField
            objectName: "clockOutBreak"
            Layout.fillWidth: true
            placeholderText: "0"
            inputMethodHints: Qt.ImhDigitsOnly
            Accessible.role: Accessible.EditableText
            Accessible.name: "Pausenzeit (Minuten)"
            background: Rectangle {
                radius: 8
                color: "transparent"
                border.width: breakField.activeFocus ? 2 : 1
                border.color: breakField.activeFocus ? AppTheme.primary : AppTheme.fieldBorder
            }
        }
    }

    footer: DialogButtonBox {
        background: Item {}
        Button {
            objectName: "clockOutCancel"
            text: "Abbrechen"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "clockOutConfirm"
            text: "Abmelden"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
    onAccepted: dialog.confirmed(breakField.text)
}
