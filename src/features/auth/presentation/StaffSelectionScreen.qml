import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "/select-staff": who works at the till today. A tap on a card (and the
// member's PIN where one is set) signs the member in.
ScreenPage {
    id: page
    title: "Wer bedient heute?"
    objectName: "staffSelectionScreen"
    screenState: screen
    backgroundColor: AppTheme.dark ? "black" : "#F8FAFC"

    StaffSelectionScreenState { id: screen }

    readonly property bool compact: width < 600
    readonly property bool showsCard: screen.authStatus === StaffSelectionScreenState.Ready && screen.staffStatus === StaffSelectionScreenState.List

    SignInBackground {
        id: background
        anchors.fill: parent
        visible: screen.authStatus === StaffSelectionScreenState.Ready
        imageSource: screen.heroImageSource
    }

    PlatformLoadingIndicator {
        objectName: "staffLoading"
        anchors.centerIn: parent
        visible: screen.authStatus === StaffSelectionScreenState.Loading || screen.authStatus === StaffSelectionScreenState.NoBranch
                 || (screen.authStatus === StaffSelectionScreenState.Ready && screen.staffStatus === StaffSelectionScreenState.Loading)
    }

    // A failed staff list: the error and a way to load it again.
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(page.width - 48, 480)
        visible: screen.authStatus === StaffSelectionScreenState.Ready && screen.staffStatus === StaffSelectionScreenState.Error
        spacing: 16
        Label {
            objectName: "staffError"
            text: "Fehler: " + screen.staffError
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: background.hasImage ? "white" : AppTheme.textOnBackground
            Layout.fillWidth: true
        }
        PlatformButton {
            objectName: "staffRetryButton"
            text: "Erneut versuchen"
            Layout.alignment: Qt.AlignHCenter
            tapAction: () => screen.retry()
        }
    }

    Flickable {
        anchors.fill: parent
        visible: page.showsCard || (screen.authStatus === StaffSelectionScreenState.Ready && screen.staffStatus === StaffSelectionScreenState.Empty)
        contentHeight: Math.max(height, (page.showsCard ? card.implicitHeight : noStaff.implicitHeight) + 48)
        clip: true

        FrostedCard {
            id: card
            objectName: "staffCard"
            visible: page.showsCard
            anchors.centerIn: parent
            width: Math.min(page.width - 48, 760)
            implicitHeight: column.implicitHeight + 2 * column.anchors.margins
            radius: 28
            backdrop: background
            frosted: background.hasImage

            ColumnLayout {
                id: column
                anchors.fill: parent
                anchors.margins: page.compact ? 24 : 40
                spacing: 0

                RowLayout {
                    spacing: 16
                    Layout.fillWidth: true
                    Layout.bottomMargin: page.compact ? 22 : 30
                    Rectangle {
                        readonly property int box: page.compact ? 52 : 60
                        width: box; height: box; radius: 14
                        color: AppTheme.dark ? "#424242" : "#F5F5F5"
                        Image {
                            anchors.centerIn: parent
                            source: "qrc:/assets/images/velquarin-icon.png"
                            sourceSize: Qt.size(parent.width * 0.72, parent.width * 0.72)
                        }
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Label {
                            objectName: "staffTitle"
                            text: screen.title
                            font.pixelSize: page.compact ? 20 : 24
                            font.bold: true
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            Layout.fillWidth: true
                        }
                        Label { text: "Wer bedient heute?"; color: AppTheme.mutedText }
                    }
                    Rectangle {
                        implicitWidth: countRow.implicitWidth + 20
                        implicitHeight: 30
                        radius: 15
                        color: AppTheme.dark ? "#424242" : "#F5F5F5"
                        RowLayout {
                            id: countRow
                            anchors.centerIn: parent
                            spacing: 6
                            MaterialIcon { name: "people"; size: 16 }
                            Label { objectName: "staffCount"; text: screen.staffCount; font.bold: true }
                        }
                    }
                }

                GridLayout {
                    id: grid
                    objectName: "staffGrid"
                    Layout.fillWidth: true
                    columns: screen.columnsForWidth(width)
                    rowSpacing: 12
                    columnSpacing: 12
                    readonly property real cellWidth: (width - (columns - 1) * columnSpacing) / columns

                    Repeater {
                        model: screen.staff
                        delegate: ItemDelegate {
                            id: staffCard
                            required property var modelData
                            objectName: "staff-" + modelData.id
                            Layout.preferredWidth: grid.cellWidth
                            Layout.preferredHeight: grid.cellWidth / (page.compact ? 0.82 : 0.92)
                            Accessible.name: modelData.firstName + " " + modelData.lastName
                            padding: 8
                            background: Rectangle {
                                radius: AppTheme.cardRadius + 4
                                color: staffCard.down ? (AppTheme.dark ? "#424242" : "#EEEEEE") : AppTheme.card
                                border.color: AppTheme.cardBorder
                            }
                            contentItem: ColumnLayout {
                                spacing: 6
                                Item { Layout.fillHeight: true }
                                Rectangle {
                                    objectName: "avatar"
                                    Layout.alignment: Qt.AlignHCenter
                                    width: 56; height: 56; radius: 28
                                    color: AppTheme.readable(staffCard.modelData.color, "white")
                                    Label {
                                        anchors.centerIn: parent
                                        text: staffCard.modelData.initials
                                        color: "white"
                                        font.pixelSize: 20
                                        font.bold: true
                                    }
                                }
                                Label {
                                    text: staffCard.modelData.firstName
                                    font.pixelSize: 16; font.bold: true
                                    horizontalAlignment: Text.AlignHCenter
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    Layout.fillWidth: true
                                }
                                Label {
                                    text: staffCard.modelData.lastName
                                    font.pixelSize: 13
                                    color: AppTheme.mutedText
                                    horizontalAlignment: Text.AlignHCenter
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    Layout.fillWidth: true
                                }
                                MaterialIcon {
                                    Layout.alignment: Qt.AlignHCenter
                                    name: "touch_app"; size: 16; color: AppTheme.mutedText
                                }
                                Item { Layout.fillHeight: true }
                            }
                            onClicked: screen.choose(modelData.id)
                        }
                    }
                }

                Button {
                    objectName: screen.hasSeveralBranches ? "changeBranchButton" : "signOutButton"
                    Accessible.name: screen.hasSeveralBranches ? "Standort wechseln" : "Abmelden"
                    Layout.fillWidth: true
                    Layout.topMargin: 20
                    implicitHeight: 48
                    contentItem: RowLayout {
                        spacing: 8
                        Item { Layout.fillWidth: true }
                        MaterialIcon { name: screen.hasSeveralBranches ? "swap_horiz" : "logout"; size: 20 }
                        Label { text: screen.hasSeveralBranches ? "Standort wechseln" : "Abmelden"; font.bold: true }
                        Item { Layout.fillWidth: true }
                    }
                    background: Rectangle {
                        radius: AppTheme.buttonRadius
                        color: "transparent"
                        border.width: 1
                        border.color: AppTheme.cardBorder
                    }
                    onClicked: screen.hasSeveralBranches ? screen.changeBranch() : screen.signOut()
                }
            }
        }

        // No staff configured for the branch.
        FrostedCard {
            id: noStaff
            objectName: "noStaffView"
            visible: screen.authStatus === StaffSelectionScreenState.Ready && screen.staffStatus === StaffSelectionScreenState.Empty
            anchors.centerIn: parent
            width: Math.min(page.width - 48, 500)
            implicitHeight: noStaffColumn.implicitHeight + 64
            backdrop: background
            frosted: background.hasImage

            ColumnLayout {
                id: noStaffColumn
                anchors.fill: parent
                anchors.margins: 32
                spacing: 12
                MaterialIcon { Layout.alignment: Qt.AlignHCenter; name: "person_off"; size: 64; color: AppTheme.mutedText }
                Label {
                    text: "Keine Mitarbeiter gefunden"
                    font.pixelSize: 20; font.bold: true
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    text: "Für diesen Standort sind keine Mitarbeiter konfiguriert."
                    color: AppTheme.mutedText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                PlatformButton {
                    objectName: "otherBranchButton"
                    text: "Anderen Standort wählen"
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    tapAction: () => screen.changeBranch()
                }
                Button {
                    objectName: "noStaffSignOutButton"
                    text: "Abmelden"
                    flat: true
                    Layout.fillWidth: true
                    onClicked: screen.signOut()
                }
            }
        }
    }
}
