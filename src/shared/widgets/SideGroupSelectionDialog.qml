import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// Choosing the sides of a product whose sides come in groups: limits per
// group, free sides, sub-options, a note and the running price.
Dialog {
    id: dialog
    objectName: "sideGroupDialog"
    property SideGroupSelection selection: null
    signal confirmed(string notes)

    modal: true
    Overlay.modal: Rectangle { color: AppTheme.backdrop }
    anchors.centerIn: parent
    width: Math.min(600, parent ? parent.width - 32 : 600)
    height: Math.min(700, parent ? parent.height - 32 : 700)
    padding: 16
    onOpened: notes.text = ""

    header: RowLayout {
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 2
            Label { text: dialog.selection ? dialog.selection.title : ""; font.bold: true; font.pixelSize: 20 }
            Label { text: "Beilagen auswählen"; color: AppTheme.mutedText }
        }
        ToolButton {
            Layout.rightMargin: 8
            contentItem: MaterialIcon { name: "close" }
            Accessible.name: "Schließen"
            onClicked: dialog.reject()
        }
    }

    contentItem: ColumnLayout {
        spacing: 8
        ListView {
            id: groups
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: dialog.selection ? dialog.selection.groups : []
            delegate: Rectangle {
                id: card
                required property var modelData
                required property int index
                objectName: "sideGroup" + index
                width: ListView.view.width
                implicitHeight: cardColumn.implicitHeight + 16
                radius: 10
                color: AppTheme.card
                border.width: modelData.warn ? 2 : 1
                border.color: modelData.warn ? "#FF9800" : AppTheme.divider

                ColumnLayout {
                    id: cardColumn
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 4
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Label {
                            text: card.modelData.tag
                            color: "white"; font.bold: true; font.pixelSize: 11
                            leftPadding: 6; rightPadding: 6; topPadding: 2; bottomPadding: 2
                            background: Rectangle {
                                radius: 6
                                color: AppTheme.readable(card.modelData.tag === "Pflicht" ? "#FF9800" : card.modelData.tag === "Gratis" ? "#4CAF50" : "#2196F3", "white")
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label { text: card.modelData.name; font.bold: true }
                            Label { text: card.modelData.description; font.pixelSize: 12; color: AppTheme.mutedText }
                        }
                        Label {
                            objectName: "sideGroupBadge" + card.index
                            visible: card.modelData.showBadge
                            text: card.modelData.badgeText
                            color: "white"; font.bold: true
                            leftPadding: 8; rightPadding: 8; topPadding: 2; bottomPadding: 2
                            background: Rectangle {
                                radius: 10
                                color: AppTheme.readable(card.modelData.badgeColor === "green" ? "#4CAF50" : card.modelData.badgeColor === "orange" ? "#FF9800" : "#9E9E9E", "white")
                            }
                        }
                        ToolButton {
                            contentItem: MaterialIcon { name: card.modelData.expanded ? "expand_less" : "expand_more" }
                            Accessible.name: card.modelData.expanded ? "Zuklappen" : "Aufklappen"
                            onClicked: dialog.selection.toggleExpanded(card.modelData.id)
                        }
                    }
                    Repeater {
                        model: card.modelData.expanded ? card.modelData.sides : []
                        delegate: ColumnLayout {
                            id: sideRow
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            spacing: 0
                            RowLayout {
                                CheckBox {
                                    objectName: "side_" + sideRow.modelData.id
                                    checked: sideRow.modelData.checked
                                    enabled: sideRow.modelData.enabled
                                    text: sideRow.modelData.name
                                    Accessible.name: sideRow.modelData.name
                                    onClicked: dialog.selection.toggleSide(card.modelData.id, sideRow.modelData.id)
                                }
                                Label { text: sideRow.modelData.priceText; color: AppTheme.mutedText }
                                ToolButton {
                                    visible: sideRow.modelData.checked && sideRow.modelData.hasSubOptions
                                    contentItem: MaterialIcon { name: sideRow.modelData.subOptionsOpen ? "expand_less" : "expand_more" }
                                    Accessible.name: "Optionen"
                                    onClicked: dialog.selection.toggleSubOptionPanel(card.modelData.id, sideRow.modelData.id)
                                }
                            }
                            ColumnLayout {
                                visible: sideRow.modelData.subOptionsOpen
                                Layout.leftMargin: 40
                                spacing: 0
                                Label { text: "Optionen:"; font.pixelSize: 12; color: AppTheme.mutedText }
                                Repeater {
                                    model: sideRow.modelData.subOptionsOpen ? sideRow.modelData.subOptions : []
                                    delegate: CheckBox {
                                        required property var modelData
                                        text: modelData.name + (modelData.priceText.length > 0 ? "  " + modelData.priceText : "")
                                        checked: modelData.checked
                                        enabled: modelData.enabled
                                        onClicked: dialog.selection.toggleSubOption(card.modelData.id, sideRow.modelData.id, modelData.id)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
        TextArea {
            id: notes
            objectName: "sideGroupNotes"
            Layout.fillWidth: true
            placeholderText: "z.B. ohne Zwiebeln"
            Accessible.name: "Notizen (optional)"
            wrapMode: TextArea.Wrap
        }
    }

    footer: RowLayout {
        spacing: 8
        Label {
            Layout.leftMargin: 16
            Layout.fillWidth: true
            objectName: "sideGroupTotal"
            text: dialog.selection ? dialog.selection.totalText : ""
            font.bold: true; font.pixelSize: 18
        }
        Button { text: "Abbrechen"; flat: true; onClicked: dialog.reject() }
        Button {
            objectName: "sideGroupConfirm"
            Layout.rightMargin: 16
            Layout.bottomMargin: 8
            text: "Hinzufügen"
            enabled: dialog.selection ? dialog.selection.canConfirm : false
            Material.background: "#2E7D32"
            Material.foreground: "white"
            onClicked: { dialog.confirmed(notes.text); dialog.accept() }
        }
    }
}
