import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "Neue Version verfügbar": installed and available version, the release
// notes, and the installation with its progress. Closing it (also by a tap
// beside it) tells the dialog state, which ends the prompt's wait.
Dialog {
    id: dialog
    objectName: "appUpdateDialog"
    required property AppUpdateDialogState dialogState
    title: "Neue Version verfügbar"
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: 420
    padding: 24

    // The state goes with the prompt once the dialog has closed; the dialog
    // itself goes a moment later and reads nothing of it meanwhile.
    readonly property bool busy: dialogState ? dialogState.isDownloading : false

    onClosed: if (dialogState) dialogState.close()

    background: Rectangle { radius: AppTheme.dialogRadius; color: AppTheme.dialog }
    header: Label {
        text: dialog.title
        padding: 24
        bottomPadding: 0
        font.pixelSize: 20
        font.bold: true
        wrapMode: Text.Wrap
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }

    contentItem: ColumnLayout {
        spacing: 0
        Label {
            objectName: "updateVersions"
            text: dialog.dialogState ? dialog.dialogState.versionsText : ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
        Item { visible: notesView.visible; implicitHeight: 12 }
        Label {
            visible: notesView.visible
            text: "Änderungen:"
            font.weight: Font.DemiBold
        }
        Item { visible: notesView.visible; implicitHeight: 4 }
        ScrollView {
            id: notesView
            objectName: "updateNotes"
            visible: dialog.dialogState ? dialog.dialogState.notes.length > 0 : false
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(notesText.implicitHeight, 160)
            clip: true
            Label {
                id: notesText
                width: notesView.availableWidth
                text: dialog.dialogState ? dialog.dialogState.notes : ""
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }
        Item { visible: dialog.dialogState ? !dialog.dialogState.canSelfUpdate : false; implicitHeight: 12 }
        Label {
            objectName: "manualUpdateHint"
            visible: dialog.dialogState ? !dialog.dialogState.canSelfUpdate : false
            text: "Bitte Update manuell installieren."
            font.pixelSize: 13
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
        Item { visible: dialog.busy; implicitHeight: 16 }
        ProgressBar {
            objectName: "updateProgress"
            visible: dialog.busy
            Layout.fillWidth: true
            indeterminate: dialog.dialogState ? dialog.dialogState.progress <= 0 : true
            value: dialog.dialogState ? dialog.dialogState.progress : 0
        }
        Item { visible: dialog.busy; implicitHeight: 8 }
        Label {
            objectName: "updateProgressText"
            visible: dialog.busy
            text: dialog.dialogState ? dialog.dialogState.progressText : ""
            font.pixelSize: 13
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
        Item { visible: updateError.visible; implicitHeight: 12 }
        Label {
            id: updateError
            objectName: "updateError"
            visible: dialog.dialogState ? dialog.dialogState.installError.length > 0 : false
            text: dialog.dialogState ? "Update fehlgeschlagen: " + dialog.dialogState.installError : ""
            color: AppTheme.error
            font.pixelSize: 13
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
    }

    footer: DialogButtonBox {
        background: Item {}
        alignment: Qt.AlignRight
        Button {
            objectName: "laterButton"
            text: "Später"
            flat: true
            font.capitalization: Font.MixedCase
            enabled: !dialog.busy
            Accessible.name: text
            onClicked: dialog.close()
        }
        Button {
            objectName: "releasePageButton"
            text: "Release-Seite"
            flat: true
            font.capitalization: Font.MixedCase
            enabled: !dialog.busy
            Accessible.name: text
            onClicked: dialog.dialogState.openReleasePage()
        }
        PlatformButton {
            objectName: "installButton"
            visible: dialog.dialogState ? dialog.dialogState.canSelfUpdate : false
            text: dialog.busy ? "Wird installiert ..." : "Jetzt aktualisieren"
            tapAction: dialog.busy ? null : () => dialog.dialogState.installNow()
            Accessible.name: text
            contentItem: Label {
                text: parent.text
                color: parent.enabled ? AppTheme.textOnPrimary : AppTheme.mutedText
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
