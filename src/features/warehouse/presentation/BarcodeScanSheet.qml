import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtMultimedia
import Velquarin

// The camera scan sheet of the warehouse screens: a bottom sheet over 70 %
// of the window with the live camera, an aiming frame, torch and camera
// switch, and a field to type the code (the way in without a camera, and
// for keyboard-wedge scanners). show() opens a fresh sheet; it emits
// scanned(code) with one trimmed code, or nothing when it is closed.
Popup {
    id: sheet
    objectName: "barcodeScanSheet"
    signal scanned(string code)

    function show() { open() }

    parent: Overlay.overlay
    modal: true
    Overlay.modal: Rectangle { color: AppTheme.backdrop }
    padding: 0
    width: parent ? parent.width : 400
    height: (parent ? parent.height : 600) * 0.7
    y: (parent ? parent.height : 600) - height
    // The camera's black: an edge keeps it apart from the dimmed dark page.
    background: Rectangle { color: "black"; border.width: AppTheme.dark ? 1 : 0; border.color: AppTheme.cardBorder }

    contentItem: Loader {
        id: content
        active: sheet.opened || sheet.visible
        sourceComponent: Item {
            id: body
            Material.theme: Material.Dark
            MediaDevices { id: devices }
            BarcodeScanSheetState {
                id: scanState
                onScanned: (code) => { sheet.close(); sheet.scanned(code) }
            }

            readonly property bool hasCamera: devices.videoInputs.length > 0
            property int cameraIndex: 0
            readonly property bool torchOn: cameraLoader.item ? cameraLoader.item.torchOn : false

            VideoOutput {
                id: video
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectCrop
                visible: body.hasCamera
                Component.onCompleted: scanState.videoSink = video.videoSink
            }
            Loader {
                id: cameraLoader
                active: body.hasCamera
                sourceComponent: CaptureSession {
                    property alias torchOn: cam.torchOn
                    property alias torchSupported: cam.torchSupported
                    camera: Camera {
                        id: cam
                        property bool torchOn: false
                        readonly property bool torchSupported: isTorchModeSupported(Camera.TorchOn)
                        cameraDevice: devices.videoInputs[Math.min(body.cameraIndex,
                                                                      devices.videoInputs.length - 1)]
                        torchMode: torchOn ? Camera.TorchOn : Camera.TorchOff
                        active: true
                    }
                    videoOutput: video
                }
            }
            Rectangle {
                id: aimingFrame
                objectName: "scanAimingFrame"
                anchors.centerIn: parent
                anchors.verticalCenterOffset: -40
                width: 260
                height: 160
                radius: 12
                color: "transparent"
                border.color: "white"
                border.width: 2
            }
            Label {
                objectName: "scanNoCamera"
                visible: !body.hasCamera
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: aimingFrame.top
                anchors.bottomMargin: 16
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: "white"
                text: "Keine Kamera verfügbar. Code bitte unten eingeben."
            }
            RowLayout {
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 8
                ToolButton {
                    objectName: "scanClose"
                    Accessible.name: "Schließen"
                    contentItem: MaterialIcon { name: "close"; size: 24; color: "white" }
                    onClicked: sheet.close()
                }
                Item { Layout.fillWidth: true }
                ToolButton {
                    objectName: "scanTorch"
                    visible: cameraLoader.item ? cameraLoader.item.torchSupported : false
                    Accessible.name: "Taschenlampe"
                    contentItem: MaterialIcon { name: body.torchOn ? "flash_on" : "flash_off"; size: 24; color: "white" }
                    onClicked: if (cameraLoader.item) cameraLoader.item.torchOn = !cameraLoader.item.torchOn
                }
                ToolButton {
                    objectName: "scanSwitchCamera"
                    visible: devices.videoInputs.length > 1
                    Accessible.name: "Kamera wechseln"
                    contentItem: MaterialIcon { name: "cameraswitch"; size: 24; color: "white" }
                    onClicked: body.cameraIndex = (body.cameraIndex + 1) % devices.videoInputs.length
                }
            }
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 16
                spacing: 8
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    color: "white"
                    text: "Barcode in den Rahmen halten"
                }
                RowLayout {
                    spacing: 8
                    TextField {
                        id: manual
                        objectName: "scanManualInput"
                        Layout.fillWidth: true
                        placeholderText: "Code eingeben"
                        Accessible.name: "Code eingeben"
                        color: "white"
                        placeholderTextColor: "#BDBDBD"
                        inputMethodHints: Qt.ImhNoPredictiveText
                        onAccepted: scanState.submitManual(text)
                        Component.onCompleted: forceActiveFocus()
                    }
                    Button {
                        objectName: "scanManualSubmit"
                        text: "Übernehmen"
                        Accessible.name: "Übernehmen"
                        enabled: manual.text.trim().length > 0
                        onClicked: scanState.submitManual(manual.text)
                    }
                }
            }
        }
    }
}
