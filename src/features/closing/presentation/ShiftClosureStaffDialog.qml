import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// Chooses whom an interim closing covers. A tap outside or "Abbrechen"
// closes it without a result; both closing actions are always enabled.
Dialog {
    id: dialog
    objectName: "shiftClosureStaffDialog"
    required property ShiftClosureScreenState screen

    title: "Zwischenabschluss erstellen"
    modal: true
    Overlay.modal: Rectangle { color: AppTheme.backdrop }
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 560, 560)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Any way of closing that is not one of the two actions is a cancel.
    onClosed: if (screen.dialogOpen) screen.closeCreateDialog("")
    Component.onCompleted: if (screen.dialogOpen) open()
    Connections {
        target: dialog.screen
        function onDialogChanged() {
            if (dialog.screen.dialogOpen && !dialog.visible)
                dialog.open()
            else if (!dialog.screen.dialogOpen && dialog.visible)
                dialog.close()
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: 10
        PlatformLoadingIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: dialog.screen.dialogStatus === ShiftClosureScreenState.Loading
        }
        Label {
            objectName: "shiftClosureStaffError"
            visible: dialog.screen.dialogStatus === ShiftClosureScreenState.Error
            text: "Mitarbeiter konnten nicht geladen werden."
            color: AppTheme.error
        }
        Label {
            visible: dialog.screen.dialogStatus === ShiftClosureScreenState.Empty
            text: "Keine Mitarbeiter vorhanden."
        }
        Label {
            objectName: "shiftClosureUnsentVoucherUses"
            visible: dialog.screen.unsentVoucherUses !== ""
            text: dialog.screen.unsentVoucherUses
            color: AppTheme.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            visible: dialog.screen.dialogStatus === ShiftClosureScreenState.Data
            text: "Mitarbeiter für den Abschluss auswählen:"
        }
        ListView {
            objectName: "shiftClosureStaffList"
            visible: dialog.screen.dialogStatus === ShiftClosureScreenState.Data
            Layout.fillWidth: true
            Layout.preferredHeight: 240
            clip: true
            model: dialog.screen.dialogRows
            delegate: CheckDelegate {
                required property var modelData
                objectName: "shiftClosureStaffRow"
                width: ListView.view.width
                text: modelData.name
                checked: modelData.ticked
                Accessible.name: modelData.name
                onClicked: dialog.screen.toggleStaff(modelData.id)
            }
        }
    }

    // The three actions wrap onto a second row rather than stick out of a
    // narrow dialog (their texts are long).
    footer: Flow {
        objectName: "shiftClosureActions"
        layoutDirection: Qt.RightToLeft
        padding: 16
        topPadding: 0
        spacing: 8
        Button {
            objectName: "shiftClosurePrint"
            text: "Abschließen && Bondrucken"  // "&&": a single "&" would mark a shortcut
            highlighted: true
            Material.accent: AppTheme.buttonFill
            Accessible.name: "Abschließen & Bondrucken"
            onClicked: dialog.screen.closeCreateDialog("print")
        }
        Button {
            objectName: "shiftClosureNoPrint"
            text: "Ohne Bondruck abschließen"
            Accessible.name: text
            onClicked: dialog.screen.closeCreateDialog("no-print")
        }
        Button {
            objectName: "shiftClosureCancel"
            text: "Abbrechen"
            flat: true
            Accessible.name: text
            onClicked: dialog.screen.closeCreateDialog("")
        }
    }
}
