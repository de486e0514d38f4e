import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The four-digit keypad of the PIN dialogs: four dots, the error line and
// the keys 1–9, 0 and backspace. Everything it does goes to its PinEntry.
ColumnLayout {
    id: keypad
    property PinEntry entry: null
    spacing: 16

    Row {
        Layout.alignment: Qt.AlignHCenter
        spacing: 16
        Repeater {
            model: 4
            delegate: Rectangle {
                required property int index
                objectName: "pinDot" + index
                readonly property bool filled: keypad.entry !== null && keypad.entry.digitCount > index
                width: 16; height: 16; radius: 8
                border.width: 2
                border.color: "#9E9E9E"
                color: filled ? AppTheme.primary : "transparent"
            }
        }
    }

    Label {
        objectName: "pinError"
        Layout.alignment: Qt.AlignHCenter
        visible: text.length > 0
        text: keypad.entry ? keypad.entry.errorText : ""
        color: AppTheme.ink("#F44336")
        font.pixelSize: 14
    }

    GridLayout {
        id: grid
        Layout.fillWidth: true
        columns: 3
        rowSpacing: 12
        columnSpacing: 12
        readonly property real cellWidth: (width - 2 * columnSpacing) / 3

        Repeater {
            model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "", "0", "back"]
            delegate: Item {
                id: cell
                required property string modelData
                Layout.fillWidth: true
                Layout.preferredHeight: grid.cellWidth / 1.5

                AbstractButton {
                    id: key
                    objectName: cell.modelData === "back" ? "pinBackspace" : "pinKey" + cell.modelData
                    anchors.fill: parent
                    visible: cell.modelData !== ""
                    Accessible.role: Accessible.Button
                    Accessible.name: cell.modelData === "back" ? "Löschen" : cell.modelData
                    background: Rectangle {
                        radius: 8
                        color: cell.modelData === "back" ? AppTheme.fieldFill : AppTheme.primary
                        opacity: key.down ? 0.8 : 1
                    }
                    contentItem: Item {
                        Label {
                            anchors.centerIn: parent
                            visible: cell.modelData !== "back"
                            text: cell.modelData
                            font.pixelSize: 24
                            font.weight: Font.DemiBold
                            color: AppTheme.textOnPrimary
                        }
                        MaterialIcon {
                            anchors.centerIn: parent
                            visible: cell.modelData === "back"
                            name: "backspace"
                            size: 24
                        }
                    }
                    onClicked: {
                        if (!keypad.entry)
                            return
                        if (cell.modelData === "back")
                            keypad.entry.removeDigit()
                        else
                            keypad.entry.addDigit(cell.modelData)
                    }
                }
            }
        }
    }
}
