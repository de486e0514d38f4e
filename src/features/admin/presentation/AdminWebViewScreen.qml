import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "/admin-webview": opens the administration in the system browser and says
// so; "Schließen" returns to the screen it was opened from.
ScreenPage {
    id: page
    title: "Administration"
    objectName: "adminWebViewScreen"
    screenState: screen

    AdminWebViewScreenState {
        id: screen
        onBrowserOpenedChanged: if (browserOpened) openedDialog.open()
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "adminCloseButton"
                Accessible.name: "Schließen"
                contentItem: MaterialIcon { name: "close"; size: 22 }
                onClicked: screen.close()
            }
            Label {
                text: "Administration"
                font.pixelSize: 20
                font.bold: true
                Layout.fillWidth: true
                leftPadding: 12
            }
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16
        PlatformLoadingIndicator { Layout.alignment: Qt.AlignHCenter; visible: true }
        Label { text: "Browser wird geöffnet..."; Layout.alignment: Qt.AlignHCenter }
    }

    Dialog {
        id: openedDialog
        objectName: "adminOpenedDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        width: Math.min(page.width - 32, 420)
        padding: 24
        background: Rectangle { radius: AppTheme.dialogRadius; color: AppTheme.dialog }
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }
        header: Label {
            text: "Administration"
            padding: 24
            bottomPadding: 0
            font.pixelSize: 20
            font.bold: true
        }
        contentItem: Label {
            text: "Die Administration wurde in Ihrem Browser geöffnet.\n\nSie können dieses Fenster schließen."
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            background: Item {}
            Button {
                objectName: "adminOpenedClose"
                text: "Schließen"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: screen.close()
    }
}
