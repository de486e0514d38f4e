import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// Draws the toasts and the error snack bar that Toasts asks for. One toast
// at a time: a new one, like an error snack bar, clears what is shown. Kept
// warnings and notices with an action are not toasts: they stay in a strip
// at the bottom until tapped away, and toasts show above them.
Item {
    id: host
    required property Toasts toasts
    // The strip a kept warning or a waiting notice takes at the bottom of
    // the window: the page is laid out above it, so it never covers an action.
    readonly property real reservedHeight: strip.visible ? strip.height + 2 * strip.anchors.margins : 0
    z: 1000

    Connections {
        target: host.toasts
        function onToastRequested(type, content, durationMs) {
            errorSnack.close()
            toast.show(type, content, durationMs)
        }
        function onErrorSnackBarRequested(info) {
            toast.close()
            errorSnack.show(info)
        }
    }

    Rectangle {
        id: toast
        objectName: "toast"
        // A screen reader hears it as an alert, named by the texts it shows.
        Accessible.role: Accessible.AlertMessage
        property int type: MessageKind.Info
        property var content: ""
        property bool isText: typeof content === "string" && content.length > 0
        property string text: isText ? content : ""
        property real entry: 0
        visible: false
        x: host.toasts.leftMargin(host.width)
        width: host.width - x - 16
        height: row.implicitHeight + 28
        // Above a kept warning or a waiting notice, which stay until acted on.
        y: host.height - height - 16 - (strip.visible ? strip.height + 8 : 0)
        radius: AppTheme.snackBarRadius
        color: host.toasts.background(type)

        function show(type, content, durationMs) {
            toast.type = type
            toast.content = content
            toast.visible = true
            entryAnimation.restart()
            timer.interval = durationMs
            timer.restart()
        }
        function close() {
            timer.stop()
            toast.visible = false
        }

        Timer { id: timer; onTriggered: toast.close() }
        NumberAnimation {
            id: entryAnimation
            target: toast; property: "entry"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic
        }

        RowLayout {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16 + (1 - toast.entry) * 16
            anchors.rightMargin: 16 - (1 - toast.entry) * 16
            opacity: toast.entry
            spacing: 10
            MaterialIcon { name: host.toasts.icon(toast.type); size: 18; color: "white" }
            Label {
                objectName: "toastText"
                visible: toast.isText
                text: host.toasts.shownText(toast.text)
                color: "white"
                font.pixelSize: 14
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            // A custom view is shown as it is; an empty text shows as an
            // empty view.
            Loader {
                active: !toast.isText
                Layout.fillWidth: true
                sourceComponent: (toast.content && typeof toast.content === "object") ? toast.content : emptyView
            }
        }
        Component { id: emptyView; Text { text: "" } }
    }

    Rectangle {
        id: errorSnack
        objectName: "errorSnackBar"
        property var info: ({})
        visible: false
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        height: snackRow.implicitHeight + 28
        radius: 10
        color: info.color || "#F44336"

        function show(info) {
            errorSnack.info = info
            errorSnack.visible = true
            if (info.canRetry)
                snackTimer.restart()
            else
                snackTimer.stop()
        }
        function close() {
            snackTimer.stop()
            errorSnack.visible = false
        }

        Timer { id: snackTimer; interval: 5000; onTriggered: errorSnack.close() }

        RowLayout {
            id: snackRow
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            spacing: 12
            MaterialIcon { name: errorSnack.info.icon || "error_outline"; color: "white" }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { text: errorSnack.info.title || ""; color: "white"; font.pixelSize: 16; font.bold: true }
                Label {
                    text: errorSnack.info.message || ""
                    color: "white"; font.pixelSize: 14
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
            Button {
                objectName: "errorSnackBarOk"
                visible: !errorSnack.info.canRetry
                text: "OK"
                flat: true
                palette.buttonText: "white"
                contentItem: Label { text: "OK"; color: "white"; font.bold: true; horizontalAlignment: Text.AlignHCenter }
                background: Item {}
                onClicked: errorSnack.close()
            }
        }
    }
    // What stays until the waiter acts on it, at the bottom of the window:
    // a kept warning above a notice with an action.
    Column {
        id: strip
        // Not the children's own visibility: that follows the strip's.
        visible: warning.shown || notice.shown
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        spacing: 8

        // A warning the waiter must read (a ticket that may have printed
        // twice, one cut short by the last quit): it stays until "OK".
        Rectangle {
            id: warning
            objectName: "keptWarning"
            Accessible.role: Accessible.AlertMessage
            Accessible.name: warning.info.text || ""
            readonly property var info: host.toasts.warning
            readonly property bool shown: info.text !== undefined
            visible: shown
            width: strip.width
            height: warningRow.implicitHeight + 24
            radius: AppTheme.snackBarRadius
            color: host.toasts.background(info.kind === undefined ? MessageKind.Error : info.kind)

            RowLayout {
                id: warningRow
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 16
                anchors.rightMargin: 4
                spacing: 12
                MaterialIcon {
                    name: host.toasts.icon(warning.info.kind === undefined ? MessageKind.Error : warning.info.kind)
                    size: 18
                    color: "white"
                }
                Label {
                    objectName: "keptWarningText"
                    text: warning.info.text || ""
                    color: "white"
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "keptWarningOk"
                    flat: true
                    text: warning.info.action || "OK"
                    Accessible.name: "Hinweis gelesen"
                    contentItem: Label { text: warning.info.action || "OK"; color: "white"; font.bold: true; horizontalAlignment: Text.AlignHCenter }
                    background: Item {}
                    onClicked: host.toasts.dismissWarning()
                }
            }
        }

        // A notice with an action (a guest's QR order): it stays until its
        // action is taken or it is closed; the next one waits behind it.
        Rectangle {
            id: notice
            objectName: "actionNotice"
            readonly property var info: host.toasts.notice
            readonly property bool shown: info.title !== undefined
            visible: shown
            width: strip.width
            height: noticeRow.implicitHeight + 24
            radius: 10
            color: "#2E7D32"

            RowLayout {
                id: noticeRow
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 16
                anchors.rightMargin: 4
                spacing: 12
                MaterialIcon { name: "qr_code"; color: "white" }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label { objectName: "actionNoticeTitle"; text: notice.info.title || ""; color: "white"; font.pixelSize: 15; font.bold: true }
                    Label { text: notice.info.subtitle || ""; color: "white"; font.pixelSize: 14 }
                }
                Button {
                    objectName: "actionNoticeAction"
                    flat: true
                    text: notice.info.actionLabel || ""
                    Accessible.name: text
                    contentItem: Label { text: notice.info.actionLabel || ""; color: "white"; font.bold: true; horizontalAlignment: Text.AlignHCenter }
                    background: Item {}
                    onClicked: host.toasts.takeNoticeAction()
                }
                ToolButton {
                    objectName: "actionNoticeClose"
                    Accessible.name: "Hinweis schließen"
                    contentItem: MaterialIcon { name: "close"; color: "white"; size: 20 }
                    onClicked: host.toasts.dismissNotice()
                }
            }
        }
    }
}
