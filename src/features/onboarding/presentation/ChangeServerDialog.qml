import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "Server-URL ändern". Open with openFor(currentUrl); `closed` tells the
// opener that the dialog is gone. A tap outside closes it too; a check that
// is still running then changes nothing.
Dialog {
    id: dialog
    objectName: "changeServerDialog"
    title: "Server-URL ändern"
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min((parent ? parent.width : 480) - 32, 480)
    padding: 24

    property Component stateComponent: Component { ChangeServerDialogState {} }
    property ChangeServerDialogState dialogState: null

    function openFor(currentUrl) {
        if (dialogState)
            dialogState.dispose()
        dialogState = stateComponent.createObject(dialog)
        dialogState.url = currentUrl || ""
        urlField.text = dialogState.url
        dialogState.finished.connect(dialog.close)
        open()
    }

    onClosed: {
        if (dialogState) {
            dialogState.dispose()
            dialogState.destroy()
            dialogState = null
        }
    }

    background: Rectangle { radius: AppTheme.dialogRadius; color: AppTheme.dialog }
    header: Label {
        text: dialog.title
        padding: 24
        bottomPadding: 0
        font.pixelSize: 20
        font.bold: true
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }

    contentItem: ColumnLayout {
        spacing: 16
        PlatformTextField {
            id: urlField
            objectName: "serverUrlField"
            Layout.fillWidth: true
            label: "Server-URL"
            hint: "https://cafe-sonne.velquarin.app"
            leadingIcon: "dns"
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            errorText: dialog.dialogState ? dialog.dialogState.errorMessage : ""
            onEdited: (text) => { if (dialog.dialogState) dialog.dialogState.url = text }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: note.implicitHeight + 24
            radius: 8
            color: AppTheme.dark ? "#3E2A14" : "#FFF3E0"
            border.color: "#FFB74D"
            RowLayout {
                id: note
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8
                MaterialIcon { name: "info_outline"; size: 20; color: "#F57C00" }
                Label {
                    text: "Sie werden ausgeloggt und müssen sich neu anmelden."
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }
    }

    footer: DialogButtonBox {
        background: Item {}
        Button {
            objectName: "cancelButton"
            text: "Abbrechen"
            flat: true
            font.capitalization: Font.MixedCase
            enabled: !(dialog.dialogState && dialog.dialogState.saving)
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        PlatformButton {
            objectName: "saveButton"
            text: "Speichern"
            tapAction: (dialog.dialogState && !dialog.dialogState.saving) ? () => dialog.dialogState.save() : null
            contentItem: Item {
                implicitWidth: Math.max(saveLabel.implicitWidth, 24)
                implicitHeight: 24
                Label { id: saveLabel; anchors.centerIn: parent; visible: !(dialog.dialogState && dialog.dialogState.saving); text: "Speichern"; color: AppTheme.textOnPrimary; font.bold: true }
                PlatformLoadingIndicator { anchors.centerIn: parent; width: 24; height: 24; visible: dialog.dialogState && dialog.dialogState.saving }
            }
        }
    }
    onRejected: close()
}
