import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// One text field of the article form, bound to the form state's `texts`
// entry `field`, with its error line.
ColumnLayout {
    id: root
    property var form: null  // CreateArticleScreenState
    property string field
    property string label
    property bool numeric: false
    property alias input: input
    signal submitted()
    spacing: 2

    Label { text: root.label; font.pixelSize: 13; color: AppTheme.mutedText }
    TextField {
        id: input
        objectName: "articleField_" + root.field
        Layout.fillWidth: true
        placeholderText: root.label
        Accessible.name: root.label
        text: root.form ? (root.form.texts[root.field] || "") : ""
        onTextEdited: root.form.setText(root.field, text)
        onAccepted: root.submitted()
        inputMethodHints: root.numeric ? Qt.ImhFormattedNumbersOnly : Qt.ImhNone
        validator: root.numeric ? numberInput : null
        RegularExpressionValidator { id: numberInput; regularExpression: /[0-9.,]*/ }
    }
    Label {
        objectName: "articleError_" + root.field
        visible: text.length > 0
        text: root.form ? (root.form.errors[root.field] || "") : ""
        color: AppTheme.error
        font.pixelSize: 12
    }
}
