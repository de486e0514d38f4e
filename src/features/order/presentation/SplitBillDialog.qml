import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "Rechnung splitten": tap a unit on the table's side to put it into the
// split part, tap it there to take it back. Wide: both lists side by side;
// narrow (below 600): a tab each. It opens itself when its state opens.
Dialog {
    id: dialog
    objectName: "splitBillDialog"
    property SplitDialog dialogState: null
    readonly property real screenWidth: parent ? parent.width : 1000
    readonly property real screenHeight: parent ? parent.height : 700
    readonly property bool narrow: screenWidth < 600
    readonly property color orange: "#FF9800"
    readonly property color blue: "#2196F3"

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    Overlay.modal: Rectangle { color: AppTheme.backdrop }
    padding: 16
    width: narrow ? screenWidth : Math.min(900, screenWidth)
    height: narrow ? screenHeight * 0.8 : Math.min(600, screenHeight)
    background: Rectangle { radius: AppTheme.dialogRadius; color: AppTheme.dialog }

    Connections {
        target: dialog.dialogState
        function onOpened() {
            narrowTabs.currentIndex = 0
            dialog.open()
        }
    }

    function pay() { dialog.close(); dialogState.pay() }
    function move() { dialog.close(); dialogState.move() }

    component Card: AbstractButton {
        id: card
        required property var modelData
        property bool remainingSide: true
        readonly property color tint: remainingSide ? dialog.orange : dialog.blue
        objectName: (remainingSide ? "splitRemaining:" : "splitChosen:") + modelData.index
        width: ListView.view ? ListView.view.width : 200
        Accessible.role: Accessible.Button
        Accessible.name: modelData.name + ", " + modelData.unitText
        onClicked: remainingSide ? dialog.dialogState.tapRemaining(modelData.index)
                                 : dialog.dialogState.tapSplit(modelData.index)
        background: Rectangle {
            radius: 10
            color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, card.down ? 0.2 : 0.1)
            border.width: 1
            border.color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.4)
        }
        contentItem: RowLayout {
            spacing: 8
            MaterialIcon { visible: !card.remainingSide; name: "arrow_back"; size: 18; color: AppTheme.readable(card.tint, AppTheme.card) }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Label { text: card.modelData.name; font.bold: true; elide: Text.ElideRight; Layout.fillWidth: true }
                Label {
                    visible: card.modelData.sides !== ""
                    text: card.modelData.sides
                    color: AppTheme.mutedText
                    font.italic: true
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label { text: card.modelData.unitText; color: AppTheme.mutedText; font.pixelSize: 12 }
            }
            Label { text: card.modelData.amountText; font.bold: true }
            MaterialIcon { visible: card.remainingSide; name: "arrow_forward"; size: 18; color: AppTheme.readable(card.tint, AppTheme.card) }
        }
        padding: 10
    }

    component CardList: ListView {
        id: list
        property bool remainingSide: true
        property string emptyText
        clip: true
        spacing: 6
        model: dialog.dialogState ? (remainingSide ? dialog.dialogState.remaining : dialog.dialogState.split) : []
        delegate: Component { Card { remainingSide: list.remainingSide } }
        Label {
            anchors.centerIn: parent
            visible: list.count === 0
            text: list.emptyText
            color: AppTheme.mutedText
        }
    }

    component Sum: RowLayout {
        property string label
        property string amount
        property color tint
        property string amountName
        spacing: 6
        Label { text: parent.label; font.bold: true }
        Label { objectName: parent.amountName; text: parent.amount; color: AppTheme.ink(parent.tint); font.bold: true; font.pixelSize: 16 }
    }

    component ActionButton: Button {
        id: action
        property color tint
        Accessible.name: text
        contentItem: Label { text: action.text; color: "white"; font.bold: true; horizontalAlignment: Text.AlignHCenter }
        background: Rectangle { radius: 8; color: action.enabled ? AppTheme.readable(action.tint, "white") : "#BDBDBD" }
    }

    header: RowLayout {
        Label {
            text: "Rechnung splitten"
            font.pixelSize: 20
            font.bold: true
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.topMargin: 12
        }
        ToolButton {
            objectName: "splitClose"
            visible: dialog.narrow
            Accessible.name: "Schließen"
            contentItem: MaterialIcon { name: "close"; size: 22 }
            onClicked: dialog.close()
        }
    }

    contentItem: Item {
        // Wide: the two lists side by side.
        ColumnLayout {
            anchors.fill: parent
            visible: !dialog.narrow
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 16
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Label { text: "Bleibt am Tisch (Tippen → Splitten)"; color: AppTheme.ink(dialog.orange); font.bold: true }
                    CardList {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        remainingSide: true
                        emptyText: "Alle Artikel zum Splitten ausgewählt"
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Label { text: "Wird gesplittet (Tippen → Zurück)"; color: AppTheme.ink(dialog.blue); font.bold: true }
                    CardList {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        remainingSide: false
                        emptyText: "Tippe auf Artikel zum Splitten"
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Sum {
                    label: "Verbleibt am Tisch:"
                    amount: dialog.dialogState ? dialog.dialogState.remainingAmountText : ""
                    tint: dialog.orange
                    amountName: "splitRemainingAmount"
                }
                Item { Layout.fillWidth: true }
                Sum {
                    label: "Split-Betrag:"
                    amount: dialog.dialogState ? dialog.dialogState.splitAmountText : ""
                    tint: dialog.blue
                    amountName: "splitAmount"
                }
            }
        }

        // Narrow: a tab for each side, the buttons below.
        ColumnLayout {
            anchors.fill: parent
            visible: dialog.narrow
            spacing: 8
            TabBar {
                id: narrowTabs
                Layout.fillWidth: true
                TabButton { text: "● Am Tisch"; Accessible.name: "Am Tisch" }
                TabButton {
                    text: "● Split (" + (dialog.dialogState ? dialog.dialogState.chosenUnits : 0) + ")"
                    Accessible.name: "Split"
                }
            }
            StackLayout {
                currentIndex: narrowTabs.currentIndex
                Layout.fillWidth: true
                Layout.fillHeight: true
                ColumnLayout {
                    Sum {
                        label: "Verbleibt:"
                        amount: dialog.dialogState ? dialog.dialogState.remainingAmountText : ""
                        tint: dialog.orange
                    }
                    CardList {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        remainingSide: true
                        emptyText: "Alle Artikel zum Splitten ausgewählt"
                    }
                }
                ColumnLayout {
                    Sum {
                        label: "Split-Betrag:"
                        amount: dialog.dialogState ? dialog.dialogState.splitAmountText : ""
                        tint: dialog.blue
                    }
                    CardList {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        remainingSide: false
                        emptyText: "Tippe auf Artikel zum Splitten"
                    }
                }
            }
            ActionButton {
                objectName: "splitPayNarrow"
                text: "Bezahlen"
                tint: "#4CAF50"
                enabled: dialog.dialogState ? dialog.dialogState.canPay : false
                Layout.fillWidth: true
                onClicked: dialog.pay()
            }
            ActionButton {
                objectName: "splitMoveNarrow"
                text: "Umbuchen"
                tint: dialog.blue
                enabled: dialog.dialogState ? dialog.dialogState.canMove : false
                Layout.fillWidth: true
                onClicked: dialog.move()
            }
        }
    }

    footer: DialogButtonBox {
        visible: !dialog.narrow
        Button {
            objectName: "splitCancel"
            text: "Abbrechen"
            flat: true
            Accessible.name: text
            onClicked: dialog.close()
        }
        ActionButton {
            objectName: "splitMove"
            text: "Umbuchen"
            tint: dialog.blue
            enabled: dialog.dialogState ? dialog.dialogState.canMove : false
            onClicked: dialog.move()
        }
        ActionButton {
            objectName: "splitPay"
            text: "Bezahlen"
            tint: "#4CAF50"
            enabled: dialog.dialogState ? dialog.dialogState.canPay : false
            onClicked: dialog.pay()
        }
    }
}
