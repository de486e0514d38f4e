import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// The ticket log of one seat, pushed as a page over the table map or the
// order screen (not a route): back pops it off the stack again.
ScreenPage {
    id: page
    title: "Protokoll - " + seatName
    objectName: "bonierProtokollScreen"
    screenState: logState

    property string seatId
    property string seatName
    property string branchId

    BonierProtokollScreenState {
        id: logState
        seatId: page.seatId
        seatName: page.seatName
        branchId: page.branchId
    }

    function close() {
        if (page.StackView.view)
            page.StackView.view.pop()
    }

    focus: true
    Keys.onBackPressed: (event) => { event.accepted = true; page.close() }
    Keys.onEscapePressed: (event) => { event.accepted = true; page.close() }

    header: ToolBar {
        background: Rectangle {
            color: AppTheme.surface
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.divider }
        }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "bonierBackButton"
                Accessible.name: "Zurück"
                contentItem: MaterialIcon { name: "arrow_back"; size: 22 }
                onClicked: page.close()
            }
            Label {
                objectName: "bonierTitle"
                text: "Protokoll - " + page.seatName
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
                Layout.fillWidth: true
                leftPadding: 12
            }
            ToolButton {
                objectName: "bonierShowAllSwitch"
                readonly property string tip: logState.showAll ? "Nur aktive Bestellungen" : "Inkl. bezahlte"
                Accessible.name: tip
                ToolTip.visible: hovered
                ToolTip.text: tip
                contentItem: MaterialIcon {
                    name: logState.showAll ? "history" : "history_toggle_off"
                    size: 22
                    color: logState.showAll ? AppTheme.ink("#FB8C00") : AppTheme.textOnSurface
                }
                onClicked: logState.toggleShowAll()
            }
            ToolButton {
                objectName: "bonierRefreshButton"
                Accessible.name: "Aktualisieren"
                contentItem: MaterialIcon { name: "refresh"; size: 22 }
                onClicked: logState.reload()
            }
        }
    }

    PlatformLoadingIndicator {
        objectName: "bonierLoading"
        anchors.centerIn: parent
        visible: logState.loading
    }

    ColumnLayout {
        objectName: "bonierError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: !logState.loading && logState.error.length > 0
        spacing: 12
        MaterialIcon { name: "error_outline"; size: 48; color: AppTheme.error; Layout.alignment: Qt.AlignHCenter }
        Label { text: "Fehler beim Laden"; font.pixelSize: 18; font.bold: true; Layout.alignment: Qt.AlignHCenter }
        Label {
            text: logState.error
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: AppTheme.mutedText
            Layout.fillWidth: true
        }
        Button {
            objectName: "bonierRetry"
            text: "Erneut versuchen"
            Layout.alignment: Qt.AlignHCenter
            onClicked: logState.reload()
        }
    }

    ColumnLayout {
        objectName: "bonierEmpty"
        anchors.centerIn: parent
        visible: !logState.loading && logState.error.length === 0 && !logState.hasEntries
        spacing: 8
        MaterialIcon { name: "receipt_long"; size: 64; color: AppTheme.mutedText; Layout.alignment: Qt.AlignHCenter }
        Label { text: "Keine Bestellungen"; font.pixelSize: 18; font.bold: true; Layout.alignment: Qt.AlignHCenter }
        Label {
            text: logState.showAll ? "Keine Einträge für diesen Platz" : "Keine aktiven Bestellungen"
            color: AppTheme.mutedText
            Layout.alignment: Qt.AlignHCenter
        }
    }

    ListView {
        id: list
        objectName: "bonierList"
        anchors.fill: parent
        visible: !logState.loading && logState.error.length === 0 && logState.hasEntries
        model: logState.cards
        spacing: 8
        topMargin: 12
        bottomMargin: 12
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        ScrollIndicator.vertical: ScrollIndicator {}
        // Pulling the list down past its top loads again.
        onDragEnded: if (contentY < -originY - topMargin - 64) logState.reload()

        delegate: Rectangle {
            id: card
            required property string kind
            required property string title
            required property string time
            required property string staffName
            required property string positions
            required property string move
            required property var items
            readonly property color tint: logState.actionColor(kind, AppTheme.dark)
            objectName: "bonierCard:" + title
            x: 12
            width: ListView.view.width - 24
            implicitHeight: cardColumn.implicitHeight + 24
            radius: AppTheme.cardRadius
            color: AppTheme.card
            border.color: AppTheme.cardBorder
            Accessible.role: Accessible.StaticText
            Accessible.name: title + ", " + time + ", " + staffName

            ColumnLayout {
                id: cardColumn
                anchors.fill: parent
                anchors.margins: 12
                spacing: 6
                RowLayout {
                    spacing: 12
                    Layout.fillWidth: true
                    Rectangle {
                        width: 36; height: 36; radius: 18
                        color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.15)
                        MaterialIcon {
                            anchors.centerIn: parent
                            size: 20
                            color: card.tint
                            name: card.kind === "itemSentToKitchen" ? "receipt"
                                : card.kind === "cartPaid" ? "payments"
                                : card.kind.startsWith("cartTransferred") ? "swap_horiz"
                                : "remove_circle_outline"
                        }
                    }
                    ColumnLayout {
                        spacing: 0
                        Layout.fillWidth: true
                        Label { text: card.title; font.bold: true; font.pixelSize: 15; color: AppTheme.ink(card.tint) }
                        Label { text: card.time + " • " + card.staffName; font.pixelSize: 12; color: AppTheme.mutedText }
                    }
                    Label { visible: card.positions.length > 0; text: card.positions; color: AppTheme.mutedText }
                }
                Label {
                    visible: card.move.length > 0
                    text: card.move
                    color: AppTheme.ink("#FB8C00")
                    font.bold: true
                }
                Repeater {
                    model: card.items
                    delegate: RowLayout {
                        required property var modelData
                        spacing: 8
                        Layout.fillWidth: true
                        Label { text: modelData.quantity; font.bold: true; Layout.preferredWidth: 32 }
                        Label { text: modelData.name; elide: Text.ElideRight; Layout.fillWidth: true }
                        MaterialIcon { visible: modelData.hasNote; name: "sticky_note_2"; size: 16; color: "#FFB300" }
                        Label { text: modelData.total }
                    }
                }
            }
        }
    }
}
