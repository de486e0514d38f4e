import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "/select-branch": the branch the till works in today.
ScreenPage {
    id: page
    title: "Standort wählen"
    objectName: "branchSelectionScreen"
    screenState: screen

    BranchSelectionScreenState { id: screen }

    SignInBackground {
        id: background
        anchors.fill: parent
        visible: !screen.loading && screen.branchCount !== 1
        imageSource: screen.heroImageSource
    }

    PlatformLoadingIndicator {
        objectName: "branchLoading"
        anchors.centerIn: parent
        visible: screen.loading || screen.branchCount === 1
    }

    Flickable {
        anchors.fill: parent
        visible: !screen.loading && screen.branchCount !== 1
        contentHeight: Math.max(height, card.implicitHeight + 48)
        clip: true

        FrostedCard {
            id: card
            anchors.centerIn: parent
            width: Math.min(page.width - 32, 720)
            implicitHeight: column.implicitHeight + 56
            backdrop: background
            frosted: background.hasImage

            ColumnLayout {
                id: column
                anchors.fill: parent
                anchors.margins: 28
                spacing: 12

                RowLayout {
                    spacing: 16
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                    Rectangle {
                        width: 60; height: 60; radius: 14
                        color: AppTheme.dark ? "#424242" : "#F5F5F5"
                        Image {
                            anchors.centerIn: parent
                            source: "qrc:/assets/images/velquarin-icon.png"
                            sourceSize: Qt.size(44, 44)
                        }
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Label { text: "Standort wählen"; font.pixelSize: 24; font.bold: true }
                        Label { text: "Wo wird heute gearbeitet?"; color: AppTheme.mutedText }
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
                            MaterialIcon { name: "store"; size: 16 }
                            Label { objectName: "branchCount"; text: screen.branchCount; font.bold: true }
                        }
                    }
                }

                Repeater {
                    model: screen.branches
                    delegate: ItemDelegate {
                        id: branchCard
                        required property string branchId
                        required property string name
                        required property int index
                        objectName: "branchCard" + index
                        Accessible.name: name
                        Layout.fillWidth: true
                        implicitHeight: Math.max(72, cardRow.implicitHeight + 24)
                        background: Rectangle {
                            radius: AppTheme.cardRadius
                            color: branchCard.down ? (AppTheme.dark ? "#424242" : "#EEEEEE") : AppTheme.card
                            border.color: AppTheme.cardBorder
                        }
                        contentItem: RowLayout {
                            id: cardRow
                            spacing: 14
                            Rectangle {
                                width: 44; height: 44; radius: 10
                                color: AppTheme.dark ? "#424242" : "#F5F5F5"
                                MaterialIcon { anchors.centerIn: parent; name: "storefront"; size: 24 }
                            }
                            Label {
                                text: branchCard.name
                                font.pixelSize: 17; font.bold: true
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                            MaterialIcon { name: "arrow_forward_ios"; size: 18; color: AppTheme.mutedText }
                        }
                        onClicked: screen.choose(branchId)
                    }
                }

                Button {
                    objectName: "signOutButton"
                    Accessible.name: "Abmelden"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    implicitHeight: 48
                    contentItem: RowLayout {
                        spacing: 8
                        Item { Layout.fillWidth: true }
                        MaterialIcon { name: "logout"; size: 20 }
                        Label { text: "Abmelden"; font.bold: true }
                        Item { Layout.fillWidth: true }
                    }
                    background: Rectangle {
                        radius: AppTheme.buttonRadius
                        color: "transparent"
                        border.width: 1
                        border.color: AppTheme.cardBorder
                    }
                    onClicked: screen.signOut()
                }
            }
        }
    }
}
