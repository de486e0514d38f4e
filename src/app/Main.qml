import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velquarin

// The root view: whatever the router shows, in the light or dark theme the
// system asks for, with the app's toasts above it.
ApplicationWindow {
    id: window
    objectName: "appWindow"
    width: 1280
    height: 800
    visible: true
    title: "Velquarin POS"

    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.primary: AppTheme.primary
    Material.accent: AppTheme.dark ? "#E0E0E0" : "#212121"
    Material.background: AppTheme.background
    Material.foreground: AppTheme.textOnBackground
    color: AppTheme.background
    // Dialogs, sheets, menus and drop-down lists lie on the overlay: they
    // take the theme's raised surface, not the page's background, which in
    // the dark theme (#121212) would vanish into the page a modal dialog
    // dims behind it.
    Component.onCompleted: Overlay.overlay.Material.background = Qt.binding(() => AppTheme.dialog)

    RouterView {
        id: routerView
        objectName: "routerView"
        anchors.fill: parent
        // A guest's QR-order notice takes its own strip below the page.
        anchors.bottomMargin: toastHost.reservedHeight
        router: App.router
    }

    AppUpdateDialogHost {
        anchors.fill: parent
        prompt: App.updatePrompt
    }

    ToastHost {
        id: toastHost
        anchors.fill: parent
        toasts: App.toasts
    }

    // The file dialog and the camera page of the image picker, built at its
    // first request. Named by its file, not by its type: Qt Multimedia's and
    // the dialogs' QML modules it imports are then loaded only with it.
    LazyView {
        id: imagePickerHost
        anchors.fill: parent
        source: "ImagePickerHost.qml"
    }
    Connections {
        target: App.imagePicker
        function onPickRequested(request) { imagePickerHost.build().take(request) }
    }

    // The PIN dialogs asked for by the screens (staff and admin PIN).
    LazyView {
        id: pinDialog
        anchors.fill: parent
        source: "PinDialog.qml"
    }
    Connections {
        target: App
        function onPinEntryRequested(entry) { pinDialog.build().present(entry) }
    }
}
