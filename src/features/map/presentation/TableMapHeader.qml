import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// The bar above the table map: staff avatar and name, company logo,
// direct sale, the view-mode toggle and the occupancy of the section.
// Given its own part and the view mode; a toggle asks the page to switch.
Rectangle {
    id: bar
    required property TableMapHeaderPart header
    // The map's view mode (a TableMapScreenState.ViewMode).
    required property int viewMode
    signal avatarTapped()
    signal viewModeRequested(int mode)

    implicitHeight: 64
    color: AppTheme.surface
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.divider }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 10

        AbstractButton {
            objectName: "staffAvatar"
            implicitWidth: avatarRow.implicitWidth
            implicitHeight: 44
            Accessible.role: Accessible.Button
            Accessible.name: "Menü öffnen, " + bar.header.staffName
            onClicked: bar.avatarTapped()
            contentItem: RowLayout {
                id: avatarRow
                spacing: 4
                Rectangle {
                    width: 40; height: 40; radius: 20
                    color: AppTheme.readable("#1E88E5", "white")
                    Label {
                        objectName: "staffInitials"
                        anchors.centerIn: parent
                        text: bar.header.staffInitials
                        color: "white"
                        font.bold: true
                    }
                }
                MaterialIcon { name: "menu"; size: 18; color: AppTheme.mutedText }
            }
        }

        ColumnLayout {
            visible: bar.width >= 800
            spacing: 0
            Layout.maximumWidth: 260
            Label {
                objectName: "staffName"
                text: bar.header.staffName
                font.bold: true
                font.pixelSize: 15
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label { text: "VELQUARIN • Tischplan"; color: AppTheme.mutedText; font.pixelSize: 12 }
        }

        Item { Layout.fillWidth: true }

        Item {
            visible: bar.width > 600 && bar.header.logoSource !== ""
            implicitWidth: logo.status === Image.Error ? 40 : Math.max(40, logo.paintedWidth)
            implicitHeight: 40
            Image {
                id: logo
                anchors.fill: parent
                source: parent.visible ? bar.header.logoSource : ""
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                onStatusChanged: if (status === Image.Error) console.warn("[TableMapScreen] Logo load error: " + source)
            }
            Rectangle {
                anchors.fill: parent
                visible: logo.status === Image.Error
                radius: 8
                color: AppTheme.dark ? "#424242" : "#E0E0E0"
                MaterialIcon { anchors.centerIn: parent; name: "image_not_supported"; size: 20; color: AppTheme.mutedText }
            }
        }

        Button {
            objectName: "directSaleButton"
            visible: bar.header.directSaleVisible
            text: bar.width >= 600 ? "Direktverkauf" : ""
            icon.source: ""
            highlighted: bar.width >= 600
            Material.accent: AppTheme.buttonFill
            flat: bar.width < 600
            ToolTip.visible: bar.width < 600 && hovered
            ToolTip.text: "Direktverkauf"
            Accessible.name: "Direktverkauf"
            contentItem: RowLayout {
                spacing: 6
                MaterialIcon { name: "point_of_sale"; size: 20; color: bar.width >= 600 ? "white" : AppTheme.textOnSurface }
                Label { visible: bar.width >= 600; text: "Direktverkauf"; color: "white"; font.bold: true }
            }
            onClicked: bar.header.openDirectSale()
        }

        Rectangle {
            objectName: "viewModeToggle"
            visible: bar.width >= 360
            radius: 10
            color: AppTheme.dark ? "#303030" : "#EEEEEE"
            implicitWidth: modes.implicitWidth + 8
            implicitHeight: 40
            RowLayout {
                id: modes
                anchors.centerIn: parent
                spacing: 2
                Repeater {
                    model: [
                        { mode: TableMapScreenState.Grid, name: "grid", icon: "grid_view", label: "Raster" },
                        { mode: TableMapScreenState.Plan, name: "plan", icon: "map", label: "Plan" },
                        { mode: TableMapScreenState.Open, name: "open", icon: "receipt_long", label: "Offene Tische" }
                    ]
                    delegate: AbstractButton {
                        required property var modelData
                        readonly property bool active: bar.viewMode === modelData.mode
                        objectName: "viewMode:" + modelData.name
                        visible: modelData.mode !== TableMapScreenState.Plan || bar.width >= 800
                        implicitWidth: 36; implicitHeight: 32
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.label
                        // The mode shown is the chosen one (Qt would
                        // tell a button that does not toggle as unticked).
                        Accessible.selectable: true
                        Accessible.selected: active
                        background: Rectangle { radius: 8; color: parent.active ? AppTheme.readable("#1E88E5", "white") : "transparent" }
                        contentItem: MaterialIcon {
                            name: parent.modelData.icon
                            size: 20
                            color: parent.active ? "white" : AppTheme.mutedText
                        }
                        onClicked: bar.viewModeRequested(modelData.mode)
                    }
                }
            }
        }

        Item { Layout.fillWidth: true }

        RowLayout {
            objectName: "occupancy"
            spacing: 4
            Accessible.role: Accessible.StaticText
            Accessible.name: "Besetzt " + bar.header.occupiedCount + " von " + bar.header.totalCount
            MaterialIcon { name: "table_restaurant"; size: 20 }
            Label {
                objectName: "occupancyText"
                text: bar.header.occupiedCount + "/" + bar.header.totalCount
                font.bold: true
            }
        }
    }
}
