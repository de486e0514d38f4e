import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "Lagerartikel scannen": a bottom sheet whose field takes a scanned code or
// a typed name. An exact code closes the sheet with its article; a text
// search lists the matches to tap.
Popup {
    id: sheet
    objectName: "warehouseScanSheet"
    property var sheetState: null  // WarehouseScanSheetState
    signal chosen()

    parent: Overlay.overlay
    modal: true
    Overlay.modal: Rectangle { color: AppTheme.backdrop }
    width: parent ? parent.width : 400
    height: Math.min(560, column.implicitHeight + 32, parent ? parent.height : 560)
    y: (parent ? parent.height : 560) - height

    onOpened: input.forceActiveFocus()
    onClosed: { input.text = ""; if (sheetState) sheetState.close() }

    Connections {
        target: sheet.sheetState
        function onInputReset() { input.text = ""; input.forceActiveFocus() }
        function onFinished() { sheet.chosen(); sheet.close() }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        Rectangle { Layout.alignment: Qt.AlignHCenter; width: 40; height: 4; radius: 2; color: AppTheme.divider }
        RowLayout {
            spacing: 8
            MaterialIcon { name: "qr_code_scanner"; size: 24 }
            Label { text: "Lagerartikel scannen"; font.bold: true; font.pixelSize: 18 }
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "Barcode mit dem Scanner einlesen oder Bezeichnung eingeben."
            color: AppTheme.mutedText
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 48
            radius: 8
            color: AppTheme.fieldFill
            border.width: input.activeFocus ? 2 : 1
            border.color: input.activeFocus ? AppTheme.primary : AppTheme.fieldBorder
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 8
                spacing: 8
                MaterialIcon { name: "search"; size: 20; color: AppTheme.mutedText }
                TextInput {
                    id: input
                    objectName: "scanSheetInput"
                    Layout.fillWidth: true
                    verticalAlignment: TextInput.AlignVCenter
                    color: AppTheme.textOnSurface
                    clip: true
                    enabled: !(sheet.sheetState && sheet.sheetState.busy)
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Barcode oder Suchbegriff"
                    Keys.onPressed: (event) => {
                        if (event.key === Qt.Key_Tab || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                            if (sheet.sheetState) sheet.sheetState.submit(input.text)
                            event.accepted = true
                        }
                    }
                    // Clicks elsewhere in the sheet leave the focus here.
                    onActiveFocusChanged: if (!activeFocus && sheet.opened && enabled) Qt.callLater(input.forceActiveFocus)
                    onEnabledChanged: if (enabled && sheet.opened) forceActiveFocus()
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: input.text.length === 0
                        text: "Barcode oder Suchbegriff"
                        color: AppTheme.mutedText
                    }
                }
                BusyIndicator {
                    visible: sheet.sheetState ? sheet.sheetState.busy : false
                    running: visible
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                }
            }
        }
        Rectangle {
            objectName: "scanSheetError"
            visible: sheet.sheetState ? sheet.sheetState.error.length > 0 : false
            Layout.fillWidth: true
            implicitHeight: errorRow.implicitHeight + 16
            radius: 8
            color: Qt.rgba(0.96, 0.26, 0.21, 0.12)
            border.color: AppTheme.error
            RowLayout {
                id: errorRow
                anchors.fill: parent
                anchors.margins: 8
                MaterialIcon { name: "info"; size: 20; color: AppTheme.error }
                Label { Layout.fillWidth: true; wrapMode: Text.Wrap; text: sheet.sheetState ? sheet.sheetState.error : ""; color: AppTheme.error }
            }
        }
        ListView {
            id: results
            objectName: "scanSheetResults"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: Math.min(contentHeight, 260)
            visible: count > 0
            clip: true
            model: sheet.sheetState ? sheet.sheetState.results : []
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                width: results.width
                Accessible.name: modelData.name
                contentItem: RowLayout {
                    spacing: 8
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label { text: modelData.name; font.bold: true; Layout.fillWidth: true; elide: Text.ElideRight }
                        Label { text: modelData.subtitle; color: AppTheme.mutedText; font.pixelSize: 12; Layout.fillWidth: true; elide: Text.ElideRight }
                    }
                    Label { text: modelData.priceText; font.bold: true }
                }
                onClicked: sheet.sheetState.choose(index)
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.divider }
            }
        }
        Button {
            objectName: "scanSheetCancel"
            Layout.alignment: Qt.AlignRight
            text: "Abbrechen"
            flat: true
            onClicked: sheet.close()
        }
    }
}
