import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// Stands in for a screen that is not built yet: the route's name and the
// parameters its screen would be built with.
ScreenPage {
    id: page
    title: "Diese Ansicht ist noch nicht umgesetzt."
    objectName: "placeholder:" + (route.name || "")
    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "placeholderMenu"
                visible: page.branchId.length > 0
                Accessible.name: "Menü"
                contentItem: MaterialIcon { name: "menu"; size: 22 }
                onClicked: drawer.open()
            }
            ToolButton {
                visible: App.router.canPop()
                contentItem: MaterialIcon { name: "arrow_back"; size: 22 }
                onClicked: App.router.pop()
            }
            Label {
                objectName: "placeholderTitle"
                text: page.route.name || ""
                font.pixelSize: 20
                font.bold: true
                Layout.fillWidth: true
                leftPadding: 12
            }
        }
    }
    // The screens of a branch share the navigation drawer.
    readonly property string branchId: (route.arguments && route.arguments.branchId) || ""
    PosSidebarDrawer {
        id: drawer
        branchId: page.branchId
        cardTopUpSheet: Component { CardTopUpSheet {} }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        spacing: 12
        Label {
            text: "Diese Ansicht ist noch nicht umgesetzt."
            color: AppTheme.mutedText
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
        Label {
            text: page.route.location || ""
            font.family: AppTheme.monoFont
            Layout.fillWidth: true
            wrapMode: Text.WrapAnywhere
        }
        Repeater {
            model: Object.keys(page.route.arguments || {})
            delegate: Label {
                required property string modelData
                text: modelData + ": " + JSON.stringify(page.route.arguments[modelData])
                font.family: AppTheme.monoFont
                Layout.fillWidth: true
                wrapMode: Text.WrapAnywhere
            }
        }
    }
}
