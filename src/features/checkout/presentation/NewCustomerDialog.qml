import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// "Neuer Kunde" over the selection dialog: a private person or a company;
// "Kunde anlegen" is held while its request runs, and a refusal keeps the
// input.
Dialog {
    id: dialog
    objectName: "newCustomerDialog"
    property var customer: null
    property string type: "private"

    function openEmpty() {
        type = "private"
        for (const f of [company, firstName, lastName, email, phone, street, zip, city])
            f.text = ""
        open()
    }

    modal: true
    Overlay.modal: Rectangle { color: AppTheme.backdrop }
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(480, parent ? parent.width - 32 : 480)
    height: Math.min(600, parent ? parent.height - 32 : 600)
    padding: 16

    Connections {
        target: dialog.customer
        function onCustomerCreated() { dialog.close() }
    }

    header: RowLayout {
        Label { text: "Neuer Kunde"; font.bold: true; font.pixelSize: 20; Layout.margins: 16; Layout.fillWidth: true }
        ToolButton {
            objectName: "newCustomerClose"
            Layout.rightMargin: 8
            contentItem: MaterialIcon { name: "close" }
            Accessible.name: "Schließen"
            onClicked: dialog.close()
        }
    }

    component Field: TextField {
        Layout.fillWidth: true
        Accessible.role: Accessible.EditableText
        Accessible.name: placeholderText
    }
    component Segment: Button {
        property string value
        Layout.fillWidth: true
        flat: dialog.type !== value
        Material.background: dialog.type === value ? AppTheme.primary : "transparent"
        Material.foreground: dialog.type === value ? AppTheme.textOnPrimary : AppTheme.textOnSurface
        Accessible.role: Accessible.RadioButton
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: dialog.type === value
        onClicked: dialog.type = value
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
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Segment { objectName: "newCustomerPrivate"; text: "Privat"; value: "private" }
                    Segment { objectName: "newCustomerBusiness"; text: "Firma"; value: "business" }
                }
                Field { id: company; objectName: "newCustomerCompany"; visible: dialog.type === "business"; placeholderText: "Firmenname *" }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Field { id: firstName; objectName: "newCustomerFirstName"; placeholderText: "Vorname *" }
                    Field { id: lastName; objectName: "newCustomerLastName"; placeholderText: "Nachname *" }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Field { id: email; objectName: "newCustomerEmail"; placeholderText: "E-Mail"; inputMethodHints: Qt.ImhEmailCharactersOnly }
                    Field { id: phone; objectName: "newCustomerPhone"; placeholderText: "Telefon"; inputMethodHints: Qt.ImhDialableCharactersOnly }
                }
                Field { id: street; objectName: "newCustomerStreet"; placeholderText: "Straße + Nr." }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Field { id: zip; objectName: "newCustomerZip"; Layout.fillWidth: false; Layout.preferredWidth: 100; placeholderText: "PLZ" }
                    Field { id: city; objectName: "newCustomerCity"; placeholderText: "Ort" }
                }
            }
        }
        // Held while its request runs and while the dialog closes after it:
        // a second tap creates nothing.
        PrimaryButton {
            objectName: "newCustomerCreate"
            Layout.fillWidth: true
            text: "Kunde anlegen"
            enabled: dialog.opened && (dialog.customer ? !dialog.customer.isCreating : false)
            onClicked: dialog.customer.create(dialog.type, company.text, firstName.text, lastName.text, email.text,
                                              phone.text, street.text, zip.text, city.text)
        }
    }
}
