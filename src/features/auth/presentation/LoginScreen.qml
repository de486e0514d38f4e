import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "/login": user name and password, greeting, company and server.
ScreenPage {
    id: page
    title: "Anmelden"
    objectName: "loginScreen"
    screenState: screen

    LoginScreenState { id: screen }

    SignInBackground {
        id: background
        anchors.fill: parent
        imageSource: screen.heroImageSource
        onImageFailed: (error) => screen.heroImageFailed(error)
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, card.implicitHeight + 48)
        clip: true

        FrostedCard {
            id: card
            anchors.centerIn: parent
            width: Math.min(page.width - 32, 430)
            implicitHeight: column.implicitHeight + 64
            backdrop: background
            frosted: background.hasImage

            ColumnLayout {
                id: column
                anchors.fill: parent
                anchors.margins: 32
                spacing: 12

                Image {
                    source: "qrc:/assets/images/velquarin-icon.png"
                    sourceSize: Qt.size(76, 76)
                    Layout.preferredWidth: 76
                    Layout.preferredHeight: 76
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    text: screen.greeting
                    color: AppTheme.mutedText
                    font.pixelSize: 15
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    objectName: "loginTitle"
                    text: screen.title
                    font.pixelSize: 26; font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    text: "Velquarin POS"
                    color: AppTheme.mutedText
                    font.pixelSize: 13
                    Layout.alignment: Qt.AlignHCenter
                }
                Rectangle {
                    objectName: "serverPill"
                    visible: screen.serverHost.length > 0
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: pillRow.implicitWidth + 24
                    implicitHeight: 28
                    radius: 14
                    color: AppTheme.dark ? "#2E3B2F" : "#E8F5E9"
                    RowLayout {
                        id: pillRow
                        anchors.centerIn: parent
                        spacing: 6
                        Rectangle { width: 8; height: 8; radius: 4; color: "#4CAF50" }
                        Label { objectName: "serverHost"; text: screen.serverHost; font.pixelSize: 12 }
                    }
                }
                Rectangle {
                    objectName: "loginErrorBox"
                    visible: screen.authError.length > 0
                    Layout.fillWidth: true
                    implicitHeight: errorRow.implicitHeight + 20
                    radius: 8
                    color: AppTheme.dark ? "#3B1F1F" : "#FDECEA"
                    border.color: "#EF9A9A"
                    RowLayout {
                        id: errorRow
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 8
                        MaterialIcon { name: "error_outline"; size: 20; color: AppTheme.error }
                        Label {
                            objectName: "loginError"
                            text: screen.authError
                            color: AppTheme.dark ? "#FFCDD2" : "#B71C1C"
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }
                PlatformTextField {
                    id: username
                    objectName: "usernameField"
                    Layout.fillWidth: true
                    label: "Benutzername"
                    hint: "Benutzername"
                    leadingIcon: "person"
                    onEdited: (text) => screen.username = text
                    onSubmitted: password.field.forceActiveFocus()
                }
                PlatformTextField {
                    id: password
                    objectName: "passwordField"
                    Layout.fillWidth: true
                    label: "Passwort"
                    hint: "Passwort"
                    leadingIcon: "lock"
                    obscured: screen.passwordHidden
                    onEdited: (text) => screen.password = text
                    onSubmitted: screen.signIn()
                    trailing: Component {
                        ToolButton {
                            objectName: "togglePasswordButton"
                            Accessible.name: screen.passwordHidden ? "Passwort anzeigen" : "Passwort verbergen"
                            contentItem: MaterialIcon {
                                name: screen.passwordHidden ? "visibility" : "visibility_off"
                                size: 20
                                color: AppTheme.mutedText
                            }
                            onClicked: screen.togglePasswordHidden()
                        }
                    }
                }
                PlatformButton {
                    objectName: "signInButton"
                    Accessible.name: "Anmelden"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    tapAction: screen.signingIn ? null : () => screen.signIn()
                    contentItem: RowLayout {
                        spacing: 8
                        Item { Layout.fillWidth: true }
                        PlatformLoadingIndicator {
                            visible: screen.signingIn
                            Layout.preferredWidth: 24; Layout.preferredHeight: 24
                        }
                        Label {
                            visible: !screen.signingIn
                            text: "Anmelden"
                            color: AppTheme.textOnPrimary
                            font.pixelSize: 16; font.bold: true
                        }
                        MaterialIcon { visible: !screen.signingIn; name: "arrow_forward"; size: 20; color: AppTheme.textOnPrimary }
                        Item { Layout.fillWidth: true }
                    }
                }
                Button {
                    objectName: "switchBusinessButton"
                    Accessible.name: "Betrieb wechseln"
                    flat: true
                    Layout.alignment: Qt.AlignHCenter
                    contentItem: RowLayout {
                        spacing: 6
                        MaterialIcon { name: "swap_horiz"; size: 18; color: AppTheme.textOnSurface }
                        Label { text: "Betrieb wechseln"; color: AppTheme.textOnSurface }
                    }
                    onClicked: screen.switchBusiness()
                }
            }
        }
    }
}
