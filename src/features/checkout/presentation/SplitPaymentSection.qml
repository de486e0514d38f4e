import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "Split-Zahlung": the switch and, while it is on, the parts editor with
// "Rest" (red until the parts meet the amount due) and "Gesamt".
ColumnLayout {
    id: section
    property CheckoutScreenState screen: null
    spacing: 8

    Switch {
        objectName: "splitSwitch"
        text: "Split-Zahlung"
        checked: section.screen ? section.screen.splitPayment : false
        Accessible.name: text
        onToggled: section.screen.splitPayment = checked
    }

    Rectangle {
        objectName: "splitEditor"
        Layout.fillWidth: true
        visible: section.screen ? section.screen.splitPayment : false
        implicitHeight: editor.implicitHeight + 24
        radius: 8
        color: "transparent"
        border.color: AppTheme.cardBorder

        ColumnLayout {
            id: editor
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8

            Repeater {
                model: section.screen ? section.screen.splitParts : null
                RowLayout {
                    id: part
                    required property int index
                    required property string methodId
                    required property string amountText
                    Layout.fillWidth: true
                    spacing: 8
                    ComboBox {
                        objectName: "splitMethod_" + part.index
                        Layout.fillWidth: true
                        Layout.minimumWidth: 120
                        model: section.screen ? section.screen.splitMethodChoices : []
                        textRole: "name"
                        valueRole: "id"
                        displayText: currentIndex < 0 ? "Zahlungsart" : currentText
                        currentIndex: count > 0 ? indexOfValue(part.methodId) : -1
                        Accessible.name: "Zahlungsart"
                        onActivated: section.screen.setSplitMethod(part.index, currentValue)
                    }
                    TextField {
                        objectName: "splitAmount_" + part.index
                        Layout.preferredWidth: 110
                        placeholderText: "Betrag"
                        text: part.amountText
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        validator: RegularExpressionValidator { regularExpression: /[0-9.,]*/ }
                        Accessible.name: "Betrag"
                        onTextEdited: section.screen.setSplitAmountText(part.index, text)
                    }
                    Button {
                        objectName: "splitHalf_" + part.index
                        text: "50%"
                        flat: true
                        Accessible.name: "50 Prozent"
                        onClicked: section.screen.setSplitHalf(part.index)
                    }
                    ToolButton {
                        objectName: "splitDelete_" + part.index
                        enabled: section.screen ? section.screen.splitPartCount > 1 : false
                        contentItem: MaterialIcon { name: "delete"; color: parent.enabled ? AppTheme.error : AppTheme.mutedText }
                        Accessible.name: "Zahlung entfernen"
                        onClicked: section.screen.removeSplitPart(part.index)
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Button {
                    objectName: "splitAdd"
                    text: "Zahlung hinzufügen"
                    flat: true
                    icon.name: "add"
                    Accessible.name: text
                    onClicked: section.screen.addSplitPart()
                }
                Item { Layout.fillWidth: true }
                Label {
                    objectName: "splitRemaining"
                    text: "Rest: " + (section.screen ? section.screen.splitRemainingText : "")
                    font.bold: true
                    color: section.screen && section.screen.splitRemainingZero ? (AppTheme.dark ? "#90CAF9" : "#1565C0") : AppTheme.error
                }
            }
            Label {
                objectName: "splitGesamt"
                text: "Gesamt: " + (section.screen ? section.screen.amountDueText : "")
                font.pixelSize: 12
                color: AppTheme.mutedText
            }
        }
    }
}
