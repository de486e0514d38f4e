import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The tables of the selected room group where they stand, over the lines of
// the room. The canvas (120 per grid unit) is stretched to the area on both
// axes; labels are scaled and turned back so they read upright.
//
// Plain Qt Quick items: one Rectangle per table and per line, fed by
// row-diffing models, so a refresh that recolours one table touches one
// delegate and the scene graph batches the rest untouched.
Rectangle {
    id: plan
    required property FloorPlanPart floorPlan
    readonly property real sx: floorPlan.planWidth > 0 ? width / floorPlan.planWidth : 1
    readonly property real sy: floorPlan.planHeight > 0 ? height / floorPlan.planHeight : 1
    readonly property real labelSize: Math.max(16, Math.min(28, width / 60))

    signal seatLongPressed(string seatId)

    // The same in both themes.
    readonly property var palettes: ({
        free:    { fill: "#BBF7D0", border: "#22C55E", text: "#166534" },
        fresh:   { fill: "#DDEAFD", border: "#93C5FD", text: "#1E3A8A" },
        waiting: { fill: "#FEF3C7", border: "#FBBF24", text: "#78350F" },
        overdue: { fill: "#FECACA", border: "#EF4444", text: "#991B1B" }
    })

    objectName: "floorPlan"
    color: AppTheme.card
    clip: true

    ColumnLayout {
        objectName: "floorPlanEmpty"
        anchors.centerIn: parent
        visible: plan.floorPlan.planTables.count === 0
        spacing: 12
        MaterialIcon {
            name: "map"
            size: 64
            color: AppTheme.dark ? "#757575" : "#BDBDBD"
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: "Keine Tischpositionen definiert"
            font.pixelSize: 18
            color: AppTheme.mutedText
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: "Tische müssen im Backoffice mit x/y Koordinaten\nkonfiguriert werden"
            horizontalAlignment: Text.AlignHCenter
            color: AppTheme.mutedText
            Layout.alignment: Qt.AlignHCenter
        }
    }

    Item {
        id: canvas
        visible: plan.floorPlan.planTables.count > 0
        width: plan.floorPlan.planWidth
        height: plan.floorPlan.planHeight
        transform: Scale { xScale: plan.sx; yScale: plan.sy }

        Repeater {
            model: plan.floorPlan.planLines
            delegate: Rectangle {
                required property real x1
                required property real y1
                required property real x2
                required property real y2
                required property string lineColor
                required property string lineDarkColor
                required property real thickness
                readonly property real length: Math.sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1))
                // One segment with round caps: a bar as long as the line plus
                // a cap on each end, turned about the line's middle.
                x: (x1 + x2) / 2 - width / 2
                y: (y1 + y2) / 2 - height / 2
                width: length + thickness
                height: thickness
                radius: thickness / 2
                rotation: Math.atan2(y2 - y1, x2 - x1) * 180 / Math.PI
                antialiasing: true
                color: AppTheme.dark ? lineDarkColor : lineColor
            }
        }

        Repeater {
            model: plan.floorPlan.planTables
            delegate: AbstractButton {
                id: marker
                required property string seatId
                required property string name
                required property real angle
                required property bool round
                required property bool occupied
                required property string tone
                required property real planX
                required property real planY
                required property real tableWidth
                required property real tableHeight
                readonly property var colors: plan.palettes[tone] || plan.palettes.free

                objectName: "planTable-" + seatId
                padding: 0
                x: planX
                y: planY
                width: tableWidth
                height: tableHeight
                rotation: angle
                Accessible.role: Accessible.Button
                Accessible.name: name + ", " + (occupied ? "Besetzt" : "Frei")
                onClicked: plan.floorPlan.openTable(seatId)
                // A free table has no long-press action.
                onPressAndHold: if (occupied) plan.seatLongPressed(seatId)

                background: Item {
                    Rectangle {
                        // The shadow: the border colour at 30 %, 2 lower.
                        y: 2
                        width: parent.width
                        height: parent.height
                        radius: marker.round ? Math.min(width, height) / 2 : 8
                        color: marker.colors.border
                        opacity: 0.3
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: marker.round ? Math.min(width, height) / 2 : 8
                        color: marker.colors.fill
                        border.width: 3
                        border.color: marker.colors.border
                        opacity: marker.down ? 0.8 : 1
                        antialiasing: true
                    }
                }
                contentItem: Item {
                    Label {
                        id: label
                        anchors.centerIn: parent
                        text: marker.name
                        color: marker.colors.text
                        font.bold: true
                        font.pixelSize: plan.labelSize
                        transform: [
                            Scale {
                                origin.x: label.width / 2; origin.y: label.height / 2
                                xScale: 1 / plan.sx; yScale: 1 / plan.sy
                            },
                            Rotation { origin.x: label.width / 2; origin.y: label.height / 2; angle: -marker.angle }
                        ]
                    }
                }
            }
        }
    }
}
