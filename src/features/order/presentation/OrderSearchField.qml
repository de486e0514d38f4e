import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The product search of the order screen; the query follows the text 300 ms
// after the last keystroke.
Rectangle {
    id: root
    property OrderCatalogPart catalog: null
    property bool dense: false
    property alias text: input.text

    implicitHeight: dense ? 40 : 52
    radius: 8
    color: AppTheme.fieldFill
    border.width: input.activeFocus ? 2 : 1
    border.color: input.activeFocus ? AppTheme.primary : AppTheme.fieldBorder

    // A scanner's code never stays in the field.
    Connections {
        target: root.catalog
        function onSearchFieldCleared() { input.text = "" }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 4
        spacing: 8
        MaterialIcon { name: "search"; size: 20; color: AppTheme.mutedText }
        TextInput {
            id: input
            objectName: "orderSearchInput"
            Layout.fillWidth: true
            verticalAlignment: TextInput.AlignVCenter
            color: AppTheme.textOnSurface
            clip: true
            Accessible.role: Accessible.EditableText
            Accessible.name: "Produkt suchen"
            onTextEdited: if (root.catalog) root.catalog.setSearchText(text)
            onActiveFocusChanged: if (root.catalog) root.catalog.searchHasFocus = activeFocus
            Label {
                anchors.verticalCenter: parent.verticalCenter
                visible: input.text.length === 0
                text: "Produkt suchen..."
                color: AppTheme.mutedText
            }
        }
        ToolButton {
            objectName: "orderSearchClear"
            visible: input.text.length > 0
            contentItem: MaterialIcon { name: "close"; size: 18 }
            Accessible.name: "Suche leeren"
            onClicked: {
                input.text = ""
                input.focus = false
                if (root.catalog) root.catalog.clearSearch()
            }
        }
    }
}
