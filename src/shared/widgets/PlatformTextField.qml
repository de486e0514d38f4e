import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// A single-line outlined field with label, hint, leading icon, an optional
// trailing view and an error line under it.
ColumnLayout {
    id: root
    property alias text: input.text
    property alias field: input
    property string label
    property string hint
    property bool obscured: false
    property string leadingIcon
    property Component trailing: null
    property string errorText
    property int inputMethodHints: Qt.ImhNone
    signal edited(string text)
    signal submitted()
    spacing: 4

    Label {
        text: root.label
        visible: root.label.length > 0
        font.pixelSize: 13
        color: root.errorText.length > 0 ? AppTheme.error : AppTheme.mutedText
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 52
        radius: 4
        color: AppTheme.fieldFill
        border.width: input.activeFocus ? 2 : 1
        border.color: root.errorText.length > 0 ? AppTheme.error
                    : input.activeFocus ? AppTheme.primary : AppTheme.fieldBorder
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 8
            spacing: 8
            MaterialIcon {
                visible: root.leadingIcon.length > 0
                name: root.leadingIcon
                size: 20
                color: AppTheme.mutedText
            }
            TextInput {
                id: input
                Layout.fillWidth: true
                Layout.fillHeight: true
                verticalAlignment: TextInput.AlignVCenter
                font.pixelSize: 16
                color: AppTheme.textOnSurface
                selectionColor: AppTheme.secondary
                clip: true
                echoMode: root.obscured ? TextInput.Password : TextInput.Normal
                passwordCharacter: "•"
                inputMethodHints: root.inputMethodHints
                // A bare input is not in the accessibility tree by itself:
                // screen readers and UI automation find it by its label.
                Accessible.role: Accessible.EditableText
                Accessible.name: root.label.length > 0 ? root.label : root.hint
                Accessible.description: root.errorText
                onTextEdited: root.edited(text)
                onAccepted: root.submitted()
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: input.text.length === 0
                    text: root.hint
                    font: input.font
                    color: AppTheme.mutedText
                    opacity: 0.7
                }
            }
            Loader {
                active: root.trailing !== null
                sourceComponent: root.trailing
            }
        }
    }
    Label {
        visible: root.errorText.length > 0
        text: root.errorText
        color: AppTheme.error
        font.pixelSize: 12
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
