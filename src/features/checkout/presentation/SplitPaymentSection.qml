import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "Split-Zahlung": the switch and, while it is on, the parts editor with
// "Rest" (red until the parts meet the amount due, negative and red with a
// line saying what to change while they go over it) and "Gesamt".
ColumnLayout {
    id: section
    property CheckoutSplitPart split: null
    spacing: 8

    Switch {
        objectName: "splitSwitch"
        text: "Split-Zahlung"
        checked: section.split ? section.split.on : false
        Accessible.name: text
        onToggled: section.split.on = checked
    }

    Rectangle {
        objectName: "splitEditor"
        Layout.fillWidth: true
        visible: section.split ? section.split.on : false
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
                model: section.split ? section.split : null
                ColumnLayout {
                    id: part
                    required property int index
                    required property string methodId
                    required property string amountText
                    required property string cardNote
                    required property string amountError
                    Layout.fillWidth: true
                    spacing: 2
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        ComboBox {
                            objectName: "splitMethod_" + part.index
                            Layout.fillWidth: true
                            Layout.minimumWidth: 120
                            model: section.split ? section.split.methodChoices : []
                            textRole: "name"
                            valueRole: "id"
                            displayText: currentIndex < 0 ? "Zahlungsart" : currentText
                            currentIndex: count > 0 ? indexOfValue(part.methodId) : -1
                            Accessible.name: "Zahlungsart, Zahlung " + (part.index + 1)
                            onActivated: section.split.setMethod(part.index, currentValue)
                        }
                        TextField {
                            objectName: "splitAmount_" + part.index
                            Layout.preferredWidth: 110
                            placeholderText: "Betrag"
                            text: part.amountText
                            inputMethodHints: Qt.ImhFormattedNumbersOnly
                            Accessible.name: "Betrag, Zahlung " + (part.index + 1)
                            onTextEdited: section.split.setAmountText(part.index, text)
                        }
                        Button {
                            objectName: "splitHalf_" + part.index
                            text: "50%"
                            flat: true
                            Accessible.name: "50 Prozent, Zahlung " + (part.index + 1)
                            onClicked: section.split.setHalf(part.index)
                        }
                        ToolButton {
                            objectName: "splitDelete_" + part.index
                            enabled: section.split ? section.split.partCount > 1 : false
                            contentItem: MaterialIcon { name: "delete"; color: parent.enabled ? AppTheme.error : AppTheme.mutedText }
                            Accessible.name: "Zahlung " + (part.index + 1) + " entfernen"
                            onClicked: section.split.removePart(part.index)
                        }
                    }
                    // A typed amount the reader refused counts 0: why, under the row.
                    Label {
                        objectName: "splitAmountError_" + part.index
                        Layout.fillWidth: true
                        visible: part.amountError !== ""
                        text: part.amountError
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        color: AppTheme.error
                    }
                    // A card part is not charged by the till: the cashier
                    // takes it at the terminal by hand.
                    Label {
                        objectName: "splitCardNote_" + part.index
                        Layout.fillWidth: true
                        visible: part.cardNote !== ""
                        text: part.cardNote
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        color: AppTheme.mutedText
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
                    onClicked: section.split.addPart()
                }
                Item { Layout.fillWidth: true }
                Label {
                    objectName: "splitRemaining"
                    text: "Rest: " + (section.split ? section.split.remainingText : "")
                    font.bold: true
                    color: section.split && section.split.partsMeet ? (AppTheme.dark ? "#90CAF9" : "#1565C0") : AppTheme.ink(AppTheme.error)
                }
            }
            // Parts over the bill: the payment buttons stay off, and this says why.
            Label {
                objectName: "splitOver"
                Layout.fillWidth: true
                visible: section.split ? section.split.overText !== "" : false
                text: section.split ? section.split.overText : ""
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                color: AppTheme.ink(AppTheme.error)
            }
            Label {
                objectName: "splitGesamt"
                text: "Gesamt: " + (section.split ? section.split.amountDueText : "")
                font.pixelSize: 12
                color: AppTheme.mutedText
            }
        }
    }
}
