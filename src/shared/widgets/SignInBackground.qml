import QtQuick
import Velquarin

// Background of the sign-in screens: the company's header image (fetched
// with the API token) under a dark radial overlay, or a diagonal gradient
// of the theme when there is none.
Item {
    id: root
    property string imageSource
    readonly property bool hasImage: imageSource.length > 0
    readonly property alias image: hero
    signal imageFailed(string error)

    Canvas {
        id: gradient
        anchors.fill: parent
        visible: !root.hasImage
        property bool dark: AppTheme.dark
        onDarkChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            const g = ctx.createLinearGradient(0, 0, width, height)
            g.addColorStop(0, dark ? "#1F1F1F" : "#F5F5F5")
            g.addColorStop(1, dark ? "#0A0A0A" : "#E0E0E0")
            ctx.fillStyle = g
            ctx.fillRect(0, 0, width, height)
        }
    }

    Rectangle {
        anchors.fill: parent
        visible: root.hasImage
        color: "#101010"
    }
    Image {
        id: hero
        objectName: "heroImage"
        anchors.fill: parent
        visible: root.hasImage
        source: root.imageSource
        asynchronous: true
        fillMode: Image.PreserveAspectCrop
        onStatusChanged: if (status === Image.Error) root.imageFailed("Bild konnte nicht geladen werden: " + source)
    }
    Canvas {
        anchors.fill: parent
        visible: root.hasImage
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            const r = Math.sqrt(width * width + height * height) / 2
            const g = ctx.createRadialGradient(width / 2, height / 2, 0, width / 2, height / 2, r)
            g.addColorStop(0, Qt.rgba(0, 0, 0, 0.25))
            g.addColorStop(1, Qt.rgba(0, 0, 0, 0.75))
            ctx.fillStyle = g
            ctx.fillRect(0, 0, width, height)
        }
    }
}
