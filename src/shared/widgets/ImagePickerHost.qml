import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import QtMultimedia
import Velquarin

// Answers the image picker's requests handed to take(): the gallery is a
// file dialog for image files, the camera a capture page with a live picture
// and a shutter.
Item {
    id: host
    property ImagePickRequest request: null

    function take(request) {
        host.request = request
        if (request.camera) {
            capturePage.open()
        } else {
            fileDialog.fileMode = request.multiple ? FileDialog.OpenFiles : FileDialog.OpenFile
            fileDialog.open()
        }
    }

    FileDialog {
        id: fileDialog
        title: "Bild auswählen"
        nameFilters: ["Bilder (*.jpg *.jpeg *.png *.bmp *.gif *.webp)"]
        onAccepted: {
            if (host.request) {
                if (host.request.multiple)
                    host.request.chooseFiles(selectedFiles)
                else
                    host.request.chooseFile(selectedFile)
            }
            host.request = null
        }
        onRejected: { if (host.request) host.request.cancel(); host.request = null }
    }

    Popup {
        id: capturePage
        objectName: "imageCapturePage"
        parent: Overlay.overlay
        width: parent ? parent.width : 800
        height: parent ? parent.height : 600
        modal: true
        Overlay.modal: Rectangle { color: AppTheme.backdrop }
        padding: 0
        closePolicy: Popup.CloseOnEscape
        onClosed: { if (host.request) host.request.cancel(); host.request = null }
        background: Rectangle { color: "black" }

        // The camera session exists only while the page is open: built at
        // start it holds a camera pipeline on tills that never take a photo.
        Loader {
            anchors.fill: parent
            active: capturePage.visible
            sourceComponent: Item {
                CaptureSession {
                    id: session
                    camera: Camera {
                        id: camera
                        active: capturePage.visible
                        onErrorOccurred: (error, errorString) => {
                            if (host.request) host.request.fail("Kamera nicht verfügbar: " + errorString)
                            host.request = null
                            capturePage.close()
                        }
                    }
                    imageCapture: ImageCapture {
                        id: imageCapture
                        onImageCaptured: (requestId, previewImage) => {
                            if (host.request) host.request.capture(previewImage)
                            host.request = null
                            capturePage.close()
                        }
                        onErrorOccurred: (requestId, error, message) => {
                            if (host.request) host.request.fail("Aufnahme fehlgeschlagen: " + message)
                            host.request = null
                            capturePage.close()
                        }
                    }
                    videoOutput: preview
                }

                VideoOutput {
                    id: preview
                    anchors.fill: parent
                    fillMode: VideoOutput.PreserveAspectFit
                }

                RowLayout {
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottomMargin: 24
                    spacing: 24
                    Button {
                        objectName: "imageCaptureCancel"
                        text: "Abbrechen"
                        Accessible.name: text
                        onClicked: capturePage.close()
                    }
                    RoundButton {
                        objectName: "imageCaptureShutter"
                        width: 72
                        height: 72
                        Accessible.name: "Foto aufnehmen"
                        enabled: imageCapture.readyForCapture
                        contentItem: MaterialIcon { name: "photo_camera"; size: 32; color: "white" }
                        onClicked: imageCapture.capture()
                    }
                }
            }
        }
    }
}
