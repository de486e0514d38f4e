import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "Kunde auswählen": the app's customers with a search; a tap books the bill
// to one, "Neu" creates one, "Keine Kundenzuordnung" (only when one was
// chosen) books it to none.
Dialog {
    id: dialog
    objectName: "customerDialog"
    property var customer: null
    property string openedWith: ""

    function openFor(selectedId) {
        openedWith = selectedId
        search.text = ""
        open()
    }

    modal: true
    Overlay.modal: Rectangle { color: AppTheme.backdrop }
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(600, parent ? parent.width - 32 : 600)
    height: Math.min(500, parent ? parent.height - 32 : 500)
    padding: 16

    header: RowLayout {
        Label { text: "Kunde auswählen"; font.bold: true; font.pixelSize: 20; Layout.margins: 16; Layout.fillWidth: true }
        ToolButton {
            objectName: "customerDialogClose"
            Layout.rightMargin: 8
            contentItem: MaterialIcon { name: "close" }
            Accessible.name: "Schließen"
            onClicked: dialog.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            TextField {
                id: search
                objectName: "customerSearch"
                Layout.fillWidth: true
                placeholderText: "Suchen..."
                leftPadding: 36
                Accessible.role: Accessible.EditableText
                Accessible.name: "Kunden suchen"
                onTextEdited: dialog.customer.search(text)
                MaterialIcon { anchors.left: parent.left; anchors.leftMargin: 8; anchors.verticalCenter: parent.verticalCenter; name: "search"; size: 20; color: AppTheme.mutedText }
            }
            PrimaryButton {
                objectName: "customerNew"
                text: "+ Neu"
                Accessible.name: "Neuer Kunde"
                onClicked: newCustomer.openEmpty()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property bool loading: dialog.customer ? dialog.customer.isLoading : false
            readonly property string error: dialog.customer ? dialog.customer.errorText : ""
            BusyIndicator {
                anchors.centerIn: parent
                visible: parent.loading
                running: visible
                Accessible.name: "Kunden werden geladen"
            }
            Label {
                objectName: "customerDialogError"
                anchors.centerIn: parent
                width: parent.width
                visible: !parent.loading && parent.error !== ""
                text: "Fehler: " + parent.error
                color: AppTheme.error
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }
            Label {
                objectName: "customerDialogEmpty"
                anchors.centerIn: parent
                visible: !parent.loading && parent.error === "" && list.count === 0
                text: "Keine Kunden gefunden"
                color: AppTheme.mutedText
            }
            ListView {
                id: list
                objectName: "customerList"
                anchors.fill: parent
                visible: !parent.loading && parent.error === ""
                clip: true
                model: dialog.customer ? dialog.customer.customers : null
                Accessible.role: Accessible.List
                Accessible.name: "Kunden"
                delegate: ItemDelegate {
                    id: entry
                    required property int index
                    required property string customerId
                    required property string name
                    required property string address
                    required property string avatar
                    required property bool selected
                    objectName: "customerEntry_" + index
                    width: ListView.view.width
                    highlighted: selected
                    Accessible.name: name + (selected ? " (ausgewählt)" : "")
                    contentItem: RowLayout {
                        spacing: 12
                        Rectangle {
                            implicitWidth: 36
                            implicitHeight: 36
                            radius: 18
                            color: AppTheme.dark ? "#1E3A5F" : "#D6E4FF"
                            Label { anchors.centerIn: parent; text: entry.avatar; font.bold: true }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label { Layout.fillWidth: true; text: entry.name; font.bold: true; elide: Text.ElideRight }
                            Label {
                                Layout.fillWidth: true
                                visible: entry.address !== ""
                                text: entry.address
                                font.pixelSize: 12
                                color: AppTheme.mutedText
                                elide: Text.ElideRight
                            }
                        }
                        MaterialIcon { visible: entry.selected; name: "check_circle"; color: "#4CAF50" }
                    }
                    onClicked: {
                        dialog.customer.pick(customerId)
                        dialog.close()
                    }
                }
            }
        }

        Button {
            objectName: "customerNone"
            Layout.fillWidth: true
            visible: dialog.openedWith !== ""
            text: "Keine Kundenzuordnung"
            flat: true
            Accessible.name: text
            background: Rectangle { radius: AppTheme.buttonRadius; color: "transparent"; border.color: AppTheme.cardBorder }
            onClicked: {
                dialog.customer.clear()
                dialog.close()
            }
        }
    }

    NewCustomerDialog {
        id: newCustomer
        customer: dialog.customer
    }
}
