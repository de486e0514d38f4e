import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// One drop-down of the article form: shows the labels, reports the chosen
// index; "hint" shows while nothing is selected.
ColumnLayout {
    id: root
    property ArticleChoicesPart choices: null
    property string list
    property string label
    property var options: []
    property int selectedIndex: -1
    property string hint
    spacing: 2

    Label { text: root.label; font.pixelSize: 13; color: AppTheme.mutedText }
    ComboBox {
        objectName: "articleChoice_" + root.list
        Layout.fillWidth: true
        Accessible.name: root.label
        model: root.options
        textRole: "label"
        currentIndex: root.selectedIndex
        displayText: currentIndex < 0 ? root.hint : currentText
        onActivated: (index) => root.choices.choose(root.list, index)
        delegate: ItemDelegate {
            required property var modelData
            required property int index
            width: ListView.view ? ListView.view.width : implicitWidth
            text: modelData.label
            Accessible.name: modelData.label
            contentItem: Label { text: modelData.label; elide: Text.ElideRight }
        }
    }
    Label {
        objectName: "articleError_" + root.list
        visible: text.length > 0
        text: root.choices && root.choices.screen ? (root.choices.screen.errors[root.list] || "") : ""
        color: AppTheme.error
        font.pixelSize: 12
    }
}
