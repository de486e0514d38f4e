import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// "/server-setup": the tenant name (or a full address) of the till's server.
ScreenPage {
    id: page
    title: "Kasse verbinden"
    objectName: "serverSetupScreen"
    screenState: screen

    ServerSetupScreenState { id: screen }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, card.implicitHeight + 48)
        clip: true

        Rectangle {
            id: card
            anchors.centerIn: parent
            width: Math.min(page.width - 32, 520)
            implicitHeight: column.implicitHeight + 64
            radius: AppTheme.cardRadius
            color: AppTheme.card
            border.color: AppTheme.cardBorder

            ColumnLayout {
                id: column
                anchors.fill: parent
                anchors.margins: 32
                spacing: 12

                Image {
                    source: "qrc:/assets/images/velquarin-icon.png"
                    sourceSize: Qt.size(96, 96)
                    Layout.preferredWidth: 96
                    Layout.preferredHeight: 96
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    text: "Kasse verbinden"
                    font.pixelSize: 26; font.bold: true
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    text: "Geben Sie den Namen aus Ihrer Administrations-Adresse ein."
                    color: AppTheme.mutedText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                PlatformTextField {
                    id: field
                    objectName: "serverInput"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    label: "Name Ihrer Velquarin-Adresse"
                    hint: "name-aus-ihrer-adresse"
                    leadingIcon: "dns"
                    errorText: screen.fieldError
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    onEdited: (text) => {
                        screen.input = text
                        if (field.text !== screen.input) {
                            field.text = screen.input
                            field.field.cursorPosition = field.text.length
                        }
                    }
                    onSubmitted: screen.connectToServer()
                }
                Label {
                    text: "Das ist der Teil vor „" + screen.tenantSuffix + "“ in der Adresse Ihrer Administrationsoberfläche."
                    color: AppTheme.mutedText
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "addressPreview"
                    visible: screen.preview.length > 0
                    text: screen.preview
                    font.family: AppTheme.monoFont
                    font.pixelSize: 13
                    wrapMode: Text.WrapAnywhere
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "serverError"
                    visible: screen.errorMessage.length > 0
                    text: screen.errorMessage
                    color: "#F44336"
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: tip.implicitHeight + 24
                    radius: 8
                    color: AppTheme.dark ? "#263238" : "#E3F2FD"
                    Label {
                        id: tip
                        anchors.fill: parent
                        anchors.margins: 12
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                        text: "Tipp: Öffnen Sie am Computer Ihre Administrationsoberfläche und übernehmen Sie genau den Namen aus der Adresszeile. "
                              + "Lautet die Adresse zum Beispiel „https://cafe-sonne" + screen.tenantSuffix
                              + "/admin“, geben Sie „cafe-sonne“ ein."
                    }
                }
                PlatformButton {
                    objectName: "connectButton"
                    Accessible.name: "Verbinden"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    tapAction: screen.busy ? null : () => screen.connectToServer()
                    contentItem: RowLayout {
                        spacing: 8
                        Item { Layout.fillWidth: true }
                        PlatformLoadingIndicator {
                            visible: screen.busy
                            Layout.preferredWidth: 24; Layout.preferredHeight: 24
                        }
                        Label {
                            visible: !screen.busy
                            text: "Verbinden"
                            color: AppTheme.textOnPrimary
                            font.pixelSize: 16; font.bold: true
                        }
                        MaterialIcon { visible: !screen.busy; name: "arrow_forward"; size: 20; color: AppTheme.textOnPrimary }
                        Item { Layout.fillWidth: true }
                    }
                }
            }
        }
    }
}
