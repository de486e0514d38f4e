import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// Names the records of a list the till could not read and left out; hidden
// while every record read.
Pane {
    id: notice
    property string text
    // The objectName of the label that shows the text.
    property string textObjectName
    visible: text !== ""
    padding: 10
    background: Rectangle { color: AppTheme.error }

    RowLayout {
        width: parent.width
        spacing: 8
        MaterialIcon { name: "report"; size: 20; color: AppTheme.textOnError }
        Label {
            objectName: notice.textObjectName
            text: notice.text
            color: AppTheme.textOnError
            font.weight: Font.Medium
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
}
