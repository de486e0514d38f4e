import QtQuick
import Velquarin

// Shows the update dialog whenever the update prompt asks for one.
Item {
    id: host
    required property AppUpdatePrompt prompt
    property Component dialogComponent: Component { AppUpdateDialog {} }

    Connections {
        target: host.prompt
        function onDialogRequested(dialogState) {
            const dialog = host.dialogComponent.createObject(host.Window.window ? host.Window.window.contentItem : host,
                                                             { dialogState: dialogState })
            if (!dialog) {
                dialogState.close()
                return
            }
            dialog.closed.connect(() => dialog.destroy())
            dialog.open()
        }
    }
}
