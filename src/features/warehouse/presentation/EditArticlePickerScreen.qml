import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "/warehouse/<branchId>/edit-picker": search or scan the article to edit.
ScreenPage {
    id: page
    objectName: "editArticlePickerScreen"
    title: "Artikel bearbeiten"
    screenState: picker

    EditArticlePickerScreenState {
        id: picker
        branchId: page.route.arguments ? (page.route.arguments.branchId || "") : ""
    }

    Keys.onBackPressed: (event) => { event.accepted = true; picker.back() }
    Keys.onEscapePressed: (event) => { event.accepted = true; picker.back() }

    header: WarehouseAppBar { title: "Artikel bearbeiten"; onBackClicked: picker.back() }

    BarcodeScanSheet {
        id: scanner
        onScanned: (code) => picker.applyScannedCode(code)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.margins: 16
            spacing: 8
            MaterialIcon { name: "search"; size: 22; color: AppTheme.mutedText }
            TextField {
                id: searchField
                objectName: "pickerSearchField"
                Layout.fillWidth: true
                placeholderText: "Name, Artikelnummer oder EAN"
                Accessible.name: "Name, Artikelnummer oder EAN"
                text: picker.searchText
                onTextEdited: picker.edit(text)
                Component.onCompleted: forceActiveFocus()
            }
            Button {
                objectName: "pickerScanButton"
                Accessible.name: "EAN scannen"
                ToolTip.visible: hovered
                ToolTip.text: "EAN scannen"
                icon.name: ""
                contentItem: MaterialIcon { name: "qr_code_scanner"; size: 22; horizontalAlignment: Text.AlignHCenter }
                onClicked: scanner.show()
            }
        }
        ProgressBar {
            objectName: "pickerProgress"
            Layout.fillWidth: true
            indeterminate: true
            visible: picker.searching
        }
        Label {
            objectName: "pickerEmptyText"
            visible: picker.results.count === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: AppTheme.mutedText
            text: picker.emptyText
        }
        ListView {
            objectName: "pickerResults"
            visible: picker.results.count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: picker.results
            delegate: ItemDelegate {
                id: row
                required property int index
                required property string name
                required property string subtitle
                objectName: "pickerHit"
                width: ListView.view.width
                Accessible.role: Accessible.Button
                Accessible.name: subtitle.length > 0 ? name + ", " + subtitle : name
                contentItem: RowLayout {
                    spacing: 16
                    MaterialIcon { name: "inventory_2"; size: 24; color: AppTheme.mutedText }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { text: row.name; font.pixelSize: 16; Layout.fillWidth: true; elide: Text.ElideRight }
                        Label {
                            visible: row.subtitle.length > 0
                            text: row.subtitle
                            color: AppTheme.mutedText
                            font.pixelSize: 13
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                        }
                    }
                    MaterialIcon { name: "chevron_right"; size: 24; color: AppTheme.mutedText }
                }
                onClicked: picker.openEdit(index)
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.divider }
            }
        }
    }
}
