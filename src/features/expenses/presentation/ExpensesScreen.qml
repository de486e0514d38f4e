import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// "/expenses/<branchId>": records an expense after the POS PIN of the member
// signed in at this till; the form starts again after each saved expense.
ScreenPage {
    id: page
    objectName: "expensesScreen"
    title: "Ausgaben erfassen"
    screenState: expenses

    ExpensesScreenState {
        id: expenses
        branchId: page.route.arguments ? (page.route.arguments.branchId || "") : ""
    }
    ExpenseFormPart { id: formPart; objectName: "expenseForm"; screen: expenses }

    focus: true
    Keys.onBackPressed: (event) => { event.accepted = true; expenses.back() }
    Keys.onEscapePressed: (event) => { event.accepted = true; expenses.back() }

    component FieldLabel: Label {
        font.bold: true
        Layout.topMargin: 8
    }
    component FormField: TextField {
        Layout.fillWidth: true
        Accessible.role: Accessible.EditableText
    }
    component ErrorText: Label {
        color: AppTheme.error
        font.pixelSize: 12
        visible: text.length > 0
    }

    header: ToolBar {
        background: Rectangle {
            color: AppTheme.surface
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.divider }
        }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "expensesBack"
                Accessible.name: "Zurück"
                contentItem: MaterialIcon { name: "arrow_back"; size: 22 }
                onClicked: expenses.back()
            }
            MaterialIcon { name: "receipt_long"; size: 22 }
            Label {
                text: "Ausgaben erfassen"
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
                Layout.fillWidth: true
                leftPadding: 8
            }
            ToolButton {
                objectName: "expensesScanInvoice"
                text: "Rechnung scannen"
                Accessible.name: text
                contentItem: RowLayout {
                    spacing: 6
                    MaterialIcon { name: "document_scanner"; size: 20 }
                    Label { text: "Rechnung scannen" }
                }
                onClicked: expenses.scanInvoice()
            }
        }
    }

    Flickable {
        id: flick
        objectName: "expensesFlick"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: Math.min(flick.width - 32, 720)
            spacing: 8

            Pane {
                Layout.fillWidth: true
                padding: 12
                background: Rectangle { radius: AppTheme.cardRadius; color: "#E3F2FD"; opacity: AppTheme.dark ? 0.25 : 1 }
                RowLayout {
                    width: parent.width
                    spacing: 12
                    MaterialIcon { name: "info"; size: 22; color: "#1E88E5" }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { text: "Kassenbuch-Information"; font.bold: true }
                        Label {
                            text: "Sonderbuchungen werden nur informativ erfasst und erscheinen nicht im Kassenbuch. Sie dienen zur Dokumentation von Ausgaben."
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }
            }

            // ---- before the PIN ----
            Pane {
                objectName: "expensesPinPanel"
                visible: !expenses.pinConfirmed
                Layout.fillWidth: true
                Layout.topMargin: 8
                padding: 24
                background: Rectangle { radius: AppTheme.cardRadius; color: AppTheme.card; border.color: AppTheme.cardBorder }
                ColumnLayout {
                    width: parent.width
                    spacing: 12
                    MaterialIcon { name: "lock"; size: 56; color: AppTheme.mutedText; Layout.alignment: Qt.AlignHCenter }
                    Label {
                        text: "PIN-Verifizierung erforderlich"
                        font.pixelSize: 18
                        font.bold: true
                        Layout.alignment: Qt.AlignHCenter
                    }
                    Label {
                        text: "Bitte verifizieren Sie Ihre Identität mit Ihrer POS-PIN, um Ausgaben zu erfassen."
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        color: AppTheme.mutedText
                        Layout.fillWidth: true
                    }
                    Button {
                        objectName: "expensesPinButton"
                        Layout.fillWidth: true
                        highlighted: true
                        Material.accent: AppTheme.primary
                        enabled: !expenses.busy
                        text: "PIN eingeben"
                        Accessible.name: text
                        contentItem: RowLayout {
                            spacing: 8
                            Item { Layout.fillWidth: true }
                            BusyIndicator { visible: expenses.busy; running: visible; implicitWidth: 20; implicitHeight: 20 }
                            MaterialIcon { visible: !expenses.busy; name: "pin"; size: 20; color: AppTheme.textOnPrimary }
                            Label { text: "PIN eingeben"; color: AppTheme.textOnPrimary; font.bold: true }
                            Item { Layout.fillWidth: true }
                        }
                        onClicked: expenses.showPinDialog()
                    }
                }
            }

            // ---- the form ----
            ColumnLayout {
                objectName: "expensesForm"
                visible: expenses.pinConfirmed
                Layout.fillWidth: true
                spacing: 6

                Pane {
                    Layout.fillWidth: true
                    padding: 12
                    background: Rectangle { radius: AppTheme.cardRadius; color: "#E8F5E9"; opacity: AppTheme.dark ? 0.25 : 1 }
                    RowLayout {
                        spacing: 12
                        MaterialIcon { name: "verified_user"; size: 22; color: "#2E7D32" }
                        ColumnLayout {
                            spacing: 0
                            Label { text: "PIN verifiziert"; font.bold: true; color: AppTheme.dark ? "#A5D6A7" : "#2E7D32" }
                            Label { objectName: "expensesStaffName"; text: expenses.staffName }
                        }
                    }
                }

                FieldLabel { text: "Kategorie" }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: formPart.categories
                        delegate: Button {
                            required property string modelData
                            objectName: "expensesCategory"
                            text: modelData
                            highlighted: formPart.category === modelData
                            Material.accent: AppTheme.buttonFill
                            flat: !highlighted
                            Accessible.name: modelData
                            Accessible.checkable: true
                            Accessible.checked: highlighted
                            onClicked: formPart.category = modelData
                        }
                    }
                }

                FieldLabel { text: "Beschreibung *" }
                FormField {
                    objectName: "expensesDescription"
                    placeholderText: "z.B. Mineralwasser 24x0,5l"
                    Accessible.name: "Beschreibung"
                    text: formPart.description
                    onTextEdited: formPart.description = text
                }
                ErrorText { text: formPart.descriptionError }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 2
                        spacing: 6
                        FieldLabel { text: "Betrag *" }
                        FormField {
                            objectName: "expensesAmount"
                            placeholderText: "0,00"
                            leftPadding: 36
                            Accessible.name: "Betrag"
                            inputMethodHints: Qt.ImhFormattedNumbersOnly
                            text: formPart.amount
                            onTextEdited: formPart.amount = text
                            Label { text: "€ "; x: 14; anchors.verticalCenter: parent.verticalCenter }
                        }
                        ErrorText { text: formPart.amountError }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        spacing: 6
                        FieldLabel { text: "MwSt." }
                        ComboBox {
                            objectName: "expensesVat"
                            Layout.fillWidth: true
                            Accessible.name: "MwSt."
                            model: formPart.vatChoices
                            textRole: "label"
                            valueRole: "value"
                            currentIndex: indexOfValue(formPart.vatRate)
                            onActivated: formPart.vatRate = currentValue
                        }
                    }
                }

                FieldLabel { text: "Zahlungsart *" }
                BusyIndicator {
                    visible: expenses.paymentMethods.length === 0
                    running: visible
                    Layout.alignment: Qt.AlignHCenter
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: expenses.paymentMethods
                        delegate: ItemDelegate {
                            required property var modelData
                            objectName: "expensesPaymentTile"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Accessible.name: modelData.name
                            padding: 12
                            background: Rectangle {
                                radius: AppTheme.cardRadius
                                color: modelData.selected ? (AppTheme.dark ? "#1E3A5F" : "#E3F2FD") : AppTheme.card
                                border.color: modelData.selected ? "#1E88E5" : AppTheme.cardBorder
                                border.width: modelData.selected ? 2 : 1
                            }
                            contentItem: ColumnLayout {
                                spacing: 4
                                MaterialIcon { name: modelData.icon; size: 26; Layout.alignment: Qt.AlignHCenter }
                                Label {
                                    text: modelData.name
                                    font.bold: modelData.selected
                                    horizontalAlignment: Text.AlignHCenter
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                }
                            }
                            onClicked: expenses.choosePaymentMethod(modelData.id)
                        }
                    }
                }
                Label {
                    visible: expenses.paymentMethodId.length === 0
                    text: "Bitte wählen Sie eine Zahlungsart"
                    color: AppTheme.mutedText
                    font.pixelSize: 12
                }

                FieldLabel { text: "Lieferant/Geschäft (optional)" }
                FormField {
                    objectName: "expensesSupplier"
                    placeholderText: "z.B. METRO, Transgourmet"
                    Accessible.name: "Lieferant/Geschäft"
                    text: formPart.supplier
                    onTextEdited: formPart.supplier = text
                }
                FieldLabel { text: "Rechnungsnummer (optional)" }
                FormField {
                    objectName: "expensesInvoiceNumber"
                    placeholderText: "z.B. RE-2024-1234"
                    Accessible.name: "Rechnungsnummer"
                    text: formPart.invoiceNumber
                    onTextEdited: formPart.invoiceNumber = text
                }
                FieldLabel { text: "Notizen (optional)" }
                TextArea {
                    objectName: "expensesNotes"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 96
                    placeholderText: "Zusätzliche Informationen"
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Notizen"
                    wrapMode: TextEdit.Wrap
                    text: formPart.notes
                    onTextChanged: if (text !== formPart.notes) formPart.notes = text
                }

                FieldLabel { text: "Beleg-Foto (optional)" }
                Item {
                    objectName: "expensesPhoto"
                    visible: expenses.receiptPhoto.length > 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: 200
                    Image {
                        anchors.fill: parent
                        fillMode: Image.PreserveAspectFit
                        source: expenses.receiptPhoto
                        asynchronous: true
                    }
                    RoundButton {
                        objectName: "expensesRemovePhoto"
                        anchors.top: parent.top
                        anchors.right: parent.right
                        anchors.margins: 6
                        Accessible.name: "Foto entfernen"
                        Material.background: "#E53935"
                        contentItem: MaterialIcon { name: "close"; size: 18; color: "white" }
                        onClicked: expenses.removeImage()
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Button {
                        objectName: "expensesTakePicture"
                        Layout.fillWidth: true
                        text: expenses.receiptPhoto.length > 0 ? "Neu aufnehmen" : "Foto aufnehmen"
                        Accessible.name: text
                        onClicked: expenses.takePicture()
                    }
                    Button {
                        objectName: "expensesPickImage"
                        Layout.fillWidth: true
                        text: expenses.receiptPhoto.length > 0 ? "Anderes Bild" : "Aus Galerie"
                        Accessible.name: text
                        onClicked: expenses.pickImage()
                    }
                }

                Button {
                    objectName: "expensesSubmit"
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    highlighted: true
                    Material.accent: AppTheme.primary
                    enabled: !expenses.busy
                    text: "Ausgabe erfassen"
                    Accessible.name: text
                    contentItem: RowLayout {
                        spacing: 8
                        Item { Layout.fillWidth: true }
                        BusyIndicator { visible: expenses.busy; running: visible; implicitWidth: 20; implicitHeight: 20 }
                        MaterialIcon { visible: !expenses.busy; name: "save"; size: 20; color: AppTheme.textOnPrimary }
                        Label { visible: !expenses.busy; text: "Ausgabe erfassen"; color: AppTheme.textOnPrimary; font.bold: true }
                        Item { Layout.fillWidth: true }
                    }
                    onClicked: expenses.submit()
                }
            }
        }
    }
}
