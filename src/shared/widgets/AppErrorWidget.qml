import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// Full-page view of a failure (ErrorHandler's description of it) with
// "Erneut versuchen" where retrying makes sense and "Server wechseln".
Item {
    id: root
    // {title, message, icon, color, canRetry}, as describeError() gives it.
    property var error: ({})
    property string context
    signal retry()
    signal changeServer()

    readonly property color tone: error.color || "#F44336"

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(root.width - 32, 400)
        spacing: 16

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 112; height: 112; radius: 56
            color: Qt.rgba(root.tone.r, root.tone.g, root.tone.b, 0.1)
            scale: 0
            Component.onCompleted: scaleIn.start()
            NumberAnimation on scale { id: scaleIn; running: false; from: 0; to: 1; duration: 500; easing.type: Easing.OutElastic }
            MaterialIcon { anchors.centerIn: parent; name: root.error.icon || "error_outline"; size: 64; color: root.tone }
        }
        Label {
            objectName: "errorTitle"
            text: root.error.title || ""
            font.pixelSize: 24; font.bold: true
            color: AppTheme.textOnBackground
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            text: root.error.message || ""
            font.pixelSize: 16
            color: AppTheme.textOnBackground
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: contextLabel.implicitHeight + 24
            radius: 8
            color: AppTheme.dark ? "#303030" : "#F5F5F5"
            Label {
                id: contextLabel
                anchors.fill: parent
                anchors.margins: 12
                text: "Kontext: " + root.context
                font.family: AppTheme.monoFont
                font.pixelSize: 12
                color: AppTheme.textOnBackground
                wrapMode: Text.WrapAnywhere
            }
        }
        Button {
            objectName: "retryButton"
            visible: root.error.canRetry === true
            Layout.fillWidth: true
            implicitHeight: 48
            contentItem: RowLayout {
                spacing: 8
                Item { Layout.fillWidth: true }
                MaterialIcon { name: "refresh"; size: 20; color: "white" }
                Label { text: "Erneut versuchen"; color: "white"; font.bold: true }
                Item { Layout.fillWidth: true }
            }
            background: Rectangle { radius: AppTheme.buttonRadius; color: root.tone; opacity: parent.down ? 0.85 : 1 }
            onClicked: root.retry()
        }
        Button {
            objectName: "changeServerButton"
            flat: true
            Layout.fillWidth: true
            implicitHeight: 48
            contentItem: RowLayout {
                spacing: 8
                Item { Layout.fillWidth: true }
                MaterialIcon { name: "settings"; size: 20; color: AppTheme.textOnBackground }
                Label { text: "Server wechseln"; color: AppTheme.textOnBackground; font.bold: true }
                Item { Layout.fillWidth: true }
            }
            background: Rectangle { radius: AppTheme.buttonRadius; color: "transparent"; border.width: 1; border.color: AppTheme.cardBorder }
            onClicked: root.changeServer()
        }
        Label {
            text: "Wenn das Problem weiterhin besteht, wenden Sie sich bitte an den Support."
            font.pixelSize: 12
            color: AppTheme.mutedText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
