import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The search field of direct sale. A scanner types into it, so it keeps
// the focus; Enter, the search action and Tab submit its text.
Rectangle {
    id: root
    property OrderDirectSalePart directSale: null
    readonly property bool busy: directSale ? directSale.searching : false
    property alias text: input.text

    implicitHeight: 52
    radius: 8
    color: AppTheme.fieldFill
    border.width: input.activeFocus ? 2 : 1
    border.color: input.activeFocus ? AppTheme.primary : AppTheme.fieldBorder

    function submit() { if (root.directSale) root.directSale.submitSearch(input.text) }

    Connections {
        target: root.directSale
        function onSearchFieldCleared() { input.text = "" }
        function onSearchFieldFocusRequested() { input.forceActiveFocus() }
    }
    Component.onCompleted: input.forceActiveFocus()

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 4
        spacing: 8
        MaterialIcon { name: "search"; size: 20; color: AppTheme.mutedText }
        TextInput {
            id: input
            objectName: "directSaleSearchInput"
            Layout.fillWidth: true
            verticalAlignment: TextInput.AlignVCenter
            color: AppTheme.textOnSurface
            clip: true
            enabled: !root.busy
            focus: true
            Accessible.role: Accessible.EditableText
            Accessible.name: "Barcode scannen oder Artikel suchen"
            inputMethodHints: Qt.ImhNoPredictiveText
            onTextEdited: if (root.directSale) root.directSale.setSearchText(text)
            onAccepted: root.submit()
            Keys.onTabPressed: (event) => {
                if (!event.isAutoRepeat)
                    root.submit()
                event.accepted = true
            }
            // The field takes the focus back when it goes elsewhere.
            onActiveFocusChanged: if (!activeFocus && root.visible) refocus.restart()
            Timer {
                id: refocus
                interval: 0
                onTriggered: {
                    // Not away from another text field or an open dialog.
                    let f = input.Window.activeFocusItem
                    if (!input.enabled || !root.visible || (f && f.cursorPosition !== undefined && f !== input))
                        return
                    for (let p = f; p; p = p.parent)
                        if (p === input.Overlay.overlay)
                            return
                    input.forceActiveFocus()
                }
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                visible: input.text.length === 0
                text: "Barcode scannen oder Artikel suchen..."
                color: AppTheme.mutedText
            }
        }
        BusyIndicator {
            visible: root.busy
            running: root.busy
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
        }
        ToolButton {
            objectName: "directSaleSearchClear"
            visible: !root.busy
            contentItem: MaterialIcon { name: "close"; size: 18 }
            Accessible.name: "Suche leeren"
            onClicked: {
                input.text = ""
                if (root.directSale) root.directSale.clearSearch()
                input.forceActiveFocus()
            }
        }
    }
}
