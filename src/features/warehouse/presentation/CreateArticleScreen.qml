import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// "/warehouse/<branchId>/create" and ".../edit?warehouseId=": the form of
// one warehouse article.
ScreenPage {
    id: page
    objectName: "createArticleScreen"
    title: form.title
    screenState: form

    CreateArticleScreenState {
        id: form
        branchId: page.route.arguments ? (page.route.arguments.branchId || "") : ""
        warehouseId: page.route.arguments ? (page.route.arguments.warehouseId || "") : ""
    }
    ArticleChoicesPart { id: choicesPart; objectName: "articleChoices"; screen: form }

    Keys.onBackPressed: (event) => { event.accepted = true; form.back() }
    Keys.onEscapePressed: (event) => { event.accepted = true; form.back() }

    header: WarehouseAppBar { title: form.title; onBackClicked: form.back() }

    BarcodeScanSheet {
        id: barcodeScanner
        onScanned: (code) => form.applyScannedBarcode(code)
    }
    BarcodeScanSheet {
        id: extraScanner
        onScanned: (code) => form.applyScannedExtraEan(code)
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: form.status === CreateArticleScreenState.Loading
        running: visible
    }
    Label {
        objectName: "articleLoadError"
        anchors.centerIn: parent
        visible: form.status === CreateArticleScreenState.MetaError || form.status === CreateArticleScreenState.ArticleError
        text: form.status === CreateArticleScreenState.MetaError ? "Stammdaten konnten nicht geladen werden."
                                          : "Artikel konnte nicht geladen werden."
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        visible: form.status === CreateArticleScreenState.Form
        contentHeight: content.implicitHeight + 16
        clip: true
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: content
            width: scroller.width
            spacing: 12
            Item { implicitHeight: 4 }
            ArticleFormField {
                form: form; field: "name"; label: "Name *"
                Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16
                input.inputMethodHints: Qt.ImhNone
                Component.onCompleted: input.forceActiveFocus()
            }
            RowLayout {
                Layout.leftMargin: 16; Layout.rightMargin: 16
                spacing: 8
                ArticleFormField {
                    form: form; field: "barcode"
                    label: form.editMode ? "Primärer EAN / Barcode" : "EAN / Barcode"
                    Layout.fillWidth: true
                }
                ToolButton {
                    objectName: "articleScanBarcode"
                    Accessible.name: "Scannen"
                    ToolTip.visible: hovered
                    ToolTip.text: "Scannen"
                    contentItem: MaterialIcon { name: "qr_code_scanner"; size: 22 }
                    onClicked: barcodeScanner.show()
                }
            }
            // Further EANs (edit mode).
            Flow {
                visible: form.editMode && form.extraEans.length > 0
                Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16
                spacing: 8
                Repeater {
                    model: form.extraEans
                    delegate: Button {
                        required property string modelData
                        required property int index
                        objectName: "articleExtraEan"
                        flat: true
                        text: modelData + "  ✕"
                        Accessible.name: "EAN " + modelData + " entfernen"
                        onClicked: form.removeExtraEan(index)
                    }
                }
            }
            RowLayout {
                visible: form.editMode
                Layout.leftMargin: 16; Layout.rightMargin: 16
                spacing: 8
                MaterialIcon { name: "add"; size: 20; color: AppTheme.mutedText }
                ArticleFormField {
                    form: form; field: "extraEan"; label: "Weitere EAN hinzufügen"
                    Layout.fillWidth: true
                    onSubmitted: form.addExtraEan()
                }
                ToolButton {
                    objectName: "articleScanExtraEan"
                    Accessible.name: "EAN scannen"
                    ToolTip.visible: hovered
                    ToolTip.text: "EAN scannen"
                    contentItem: MaterialIcon { name: "qr_code_scanner"; size: 22 }
                    onClicked: extraScanner.show()
                }
                ToolButton {
                    objectName: "articleAddExtraEan"
                    Accessible.name: "Hinzufügen"
                    ToolTip.visible: hovered
                    ToolTip.text: "Hinzufügen"
                    contentItem: MaterialIcon { name: "add_circle"; size: 22 }
                    onClicked: form.addExtraEan()
                }
            }
            ArticleFormField {
                form: form; field: "articleNumber"; label: "Artikelnummer (intern)"
                Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16
            }
            ArticleChoiceField {
                choices: choicesPart; list: "unit"; label: "Einheit *"; hint: "Einheit wählen"
                options: choicesPart.units; selectedIndex: choicesPart.unitIndex
                Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16
            }
            RowLayout {
                Layout.leftMargin: 16; Layout.rightMargin: 16
                spacing: 12
                ArticleFormField { form: form; field: "stock"; label: "Anfangsbestand"; numeric: true; Layout.fillWidth: true }
                ArticleFormField { form: form; field: "minStock"; label: "Mindestbestand"; numeric: true; Layout.fillWidth: true }
            }
            ArticleFormField {
                form: form; field: "price"; label: "Einkaufspreis (€)"; numeric: true
                Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16
            }
            ArticleChoiceField {
                choices: choicesPart; list: "supplier"; label: "Lieferant"
                options: choicesPart.suppliers; selectedIndex: choicesPart.supplierIndex
                Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16
            }
            ArticleChoiceField {
                choices: choicesPart; list: "category"; label: "Kategorie"
                options: choicesPart.categories; selectedIndex: choicesPart.categoryIndex
                Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16
            }
            ArticleChoiceField {
                choices: choicesPart; list: "branch"; label: "Filiale *"; hint: "Filiale wählen"
                options: choicesPart.branches; selectedIndex: choicesPart.branchIndex
                Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16
            }
            Pane {
                Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16
                background: Rectangle { radius: AppTheme.cardRadius; color: AppTheme.card; border.color: AppTheme.cardBorder }
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 8
                    Switch {
                        objectName: "articleSellable"
                        Layout.fillWidth: true
                        text: "Verkauf via Kasse aktivieren"
                        font.bold: true
                        Accessible.name: "Verkauf via Kasse aktivieren"
                        checked: form.sellable
                        onToggled: form.sellable = checked
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: AppTheme.mutedText
                        text: "Master-Schalter. Ohne diesen taucht der Artikel im POS nicht auf, auch wenn ein VK-Preis hinterlegt ist."
                    }
                    ColumnLayout {
                        visible: form.sellable
                        Layout.fillWidth: true
                        spacing: 12
                        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppTheme.divider }
                        ArticleFormField {
                            form: form; field: "sellPrice"; label: "Brutto-Verkaufspreis (€) *"; numeric: true
                            Layout.fillWidth: true
                        }
                        ArticleChoiceField {
                            choices: choicesPart; list: "tax"; label: "Steuersatz *"
                            options: choicesPart.taxRates; selectedIndex: choicesPart.taxIndex
                            Layout.fillWidth: true
                        }
                        ArticleChoiceField {
                            choices: choicesPart; list: "posCategory"; label: "POS-Kategorie (optional)"
                            options: choicesPart.posCategories; selectedIndex: choicesPart.posCategoryIndex
                            Layout.fillWidth: true
                        }
                        Label {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: AppTheme.mutedText
                            text: "Barcode/EAN wird oben gepflegt und gilt auch für den Kassen-Scan."
                        }
                    }
                }
            }
            Button {
                objectName: "articleSave"
                Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16; Layout.bottomMargin: 16
                implicitHeight: 52
                Material.background: AppTheme.primary
                enabled: !form.saving
                readonly property string label: form.editMode ? (form.saving ? "Speichern..." : "Speichern")
                                                              : (form.saving ? "Anlegen..." : "Anlegen")
                Accessible.name: label
                onClicked: form.save()
                contentItem: RowLayout {
                    spacing: 8
                    Item { Layout.fillWidth: true }
                    BusyIndicator { visible: form.saving; running: visible; implicitWidth: 20; implicitHeight: 20; Material.accent: AppTheme.textOnPrimary }
                    Label { text: parent.parent.label; color: AppTheme.textOnPrimary; font.bold: true }
                    Item { Layout.fillWidth: true }
                }
            }
        }
    }
}
