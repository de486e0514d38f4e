import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// The manual discount on the whole bill (opened by the "Rabatt" chip): "%"
// or "€", typed and applied, or one of the fixed percentages; once applied a
// summary with "Entfernen".
Rectangle {
    id: section
    objectName: "discountSection"
    property CheckoutDiscountPart discount: null
    readonly property bool percent: discount ? discount.type === "percent" : true
    visible: discount ? discount.shown : false
    implicitHeight: visible ? content.implicitHeight + 24 : 0
    radius: 8
    color: "transparent"
    border.color: AppTheme.cardBorder

    component Segment: Button {
        property bool on: false
        flat: !on
        Material.background: on ? AppTheme.primary : "transparent"
        Material.foreground: on ? AppTheme.textOnPrimary : AppTheme.textOnSurface
        Layout.preferredWidth: 48
        Accessible.role: Accessible.RadioButton
        Accessible.checkable: true
        Accessible.checked: on
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        Label { text: "Rabatt"; font.bold: true }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Segment {
                objectName: "discountPercent"
                text: "%"
                on: section.percent
                Accessible.name: "Rabatt in Prozent"
                onClicked: section.discount.setType("percent")
            }
            Segment {
                objectName: "discountAmount"
                text: "€"
                on: !section.percent
                Accessible.name: "Rabatt in Euro"
                onClicked: section.discount.setType("amount")
            }
            TextField {
                id: field
                objectName: "discountField"
                Layout.fillWidth: true
                Layout.minimumWidth: 80
                placeholderText: section.discount ? section.discount.fieldLabel : ""
                text: section.discount ? section.discount.text : ""
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                Accessible.role: Accessible.EditableText
                Accessible.name: placeholderText
                onTextEdited: section.discount.setText(text)
                onAccepted: section.discount.apply()
            }
            PrimaryButton {
                objectName: "discountApply"
                text: "Anwenden"
                onClicked: section.discount.apply()
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            visible: section.discount ? section.discount.quickChipsShown : false
            Repeater {
                model: [5, 10, 15, 20, 50]
                Button {
                    required property int modelData
                    objectName: "discountQuick_" + modelData
                    text: modelData + "%"
                    flat: true
                    Accessible.name: "Rabatt " + modelData + " Prozent"
                    background: Rectangle { radius: 16; color: "transparent"; border.color: AppTheme.cardBorder }
                    onClicked: section.discount.applyQuick(modelData)
                }
            }
        }
        Rectangle {
            objectName: "discountSummaryBox"
            Layout.fillWidth: true
            visible: section.discount ? section.discount.applied : false
            implicitHeight: summaryRow.implicitHeight + 12
            radius: 6
            color: AppTheme.dark ? "#1B3A1F" : "#E8F5E9"
            RowLayout {
                id: summaryRow
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 4
                MaterialIcon { name: "sell"; size: 18; color: AppTheme.dark ? "#81C784" : "#2E7D32" }
                Label {
                    objectName: "discountSummary"
                    Layout.fillWidth: true
                    text: section.discount ? section.discount.summary : ""
                    font.bold: true
                    elide: Text.ElideRight
                }
                Button {
                    objectName: "discountRemove"
                    text: "Entfernen"
                    flat: true
                    Accessible.name: "Rabatt entfernen"
                    onClicked: section.discount.clear()
                }
            }
        }
    }
}
