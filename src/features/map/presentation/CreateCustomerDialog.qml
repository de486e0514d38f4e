import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// "Neuer Kunde": a private person or a company, created on the server; the
// new customer appears in the list with the reloaded map data.
Dialog {
    id: dialog
    required property CustomerListPart customers

    function openEmpty() {
        type.currentIndex = 0
        for (const f of [company, firstName, lastName, email, phone])
            f.text = ""
        open()
    }

    objectName: "createCustomerDialog"
    modal: true
    Overlay.modal: Rectangle { color: AppTheme.backdrop }
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(500, parent ? parent.width - 32 : 500)
    height: Math.min(700, parent ? parent.height - 32 : 700)
    padding: 16

    Connections {
        target: dialog.customers
        function onCustomerCreated() { dialog.close() }
    }

    header: RowLayout {
        Label { text: "Neuer Kunde"; font.bold: true; font.pixelSize: 20; Layout.margins: 16; Layout.fillWidth: true }
        ToolButton {
            Layout.rightMargin: 8
            contentItem: MaterialIcon { name: "close" }
            Accessible.name: "Schließen"
            onClicked: dialog.close()
        }
    }

    component FieldLabel: Label { font.bold: true }
    component Field: TextField {
        Layout.fillWidth: true
        Accessible.role: Accessible.EditableText
        Accessible.name: placeholderText
    }

    contentItem: ColumnLayout {
        spacing: 12
        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentHeight: form.implicitHeight
            ColumnLayout {
                id: form
                width: parent.width
                spacing: 8
                FieldLabel { text: "Kundentyp" }
                ComboBox {
                    id: type
                    objectName: "customerType"
                    Layout.fillWidth: true
                    textRole: "text"
                    valueRole: "value"
                    model: [{ text: "Privatperson", value: "private" }, { text: "Unternehmen", value: "business" }]
                    Accessible.name: "Kundentyp"
                }
                FieldLabel { visible: type.currentValue === "business"; text: "Firmenname *" }
                Field { id: company; objectName: "customerCompany"; visible: type.currentValue === "business"; placeholderText: "Firmenname" }
                RowLayout {
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        FieldLabel { text: "Vorname *" }
                        Field { id: firstName; objectName: "customerFirstName"; placeholderText: "Vorname" }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        FieldLabel { text: "Nachname *" }
                        Field { id: lastName; objectName: "customerLastName"; placeholderText: "Nachname" }
                    }
                }
                RowLayout {
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        FieldLabel { text: "E-Mail" }
                        Field { id: email; objectName: "customerEmail"; placeholderText: "kunde@beispiel.at"; inputMethodHints: Qt.ImhEmailCharactersOnly }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        FieldLabel { text: "Telefon" }
                        Field { id: phone; objectName: "customerPhone"; placeholderText: "+43 123 456789"; inputMethodHints: Qt.ImhDialableCharactersOnly }
                    }
                }
            }
        }
        RowLayout {
            spacing: 12
            Button {
                objectName: "createCustomer"
                text: "Erstellen"
                highlighted: true
                Material.accent: AppTheme.buttonFill
                Layout.fillWidth: true
                onClicked: dialog.customers.createCustomer(type.currentValue, company.text, firstName.text, lastName.text,
                                                        email.text, phone.text)
            }
            Button {
                text: "Abbrechen"
                flat: true
                onClicked: dialog.close()
            }
        }
    }
}
