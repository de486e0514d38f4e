import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// Closing reports that did not print, at the foot of the closing screens:
// each on its own line with "Bericht drucken" (that report alone); one whose
// bytes went out as the till ended also offers "Angekommen", which takes it
// off once it was found at the printer. A closing the server has not
// confirmed is named with "Jetzt klären", which asks the server for it again.
Pane {
    id: bar
    // The screen's named reports: [{key, text, printable, cut, unconfirmed}].
    property var entries: []
    // Whether "Jetzt klären" may be tapped (no create or settling runs).
    property bool canSettle: true
    signal printReport(string key)
    signal reportArrived(string key)
    signal settleClosing()

    visible: entries.length > 0
    padding: 12
    background: Rectangle {
        color: AppTheme.surface
        Rectangle { anchors.top: parent.top; width: parent.width; height: 1; color: AppTheme.divider }
    }
    ColumnLayout {
        width: parent.width
        spacing: 4
        Repeater {
            model: bar.entries
            delegate: RowLayout {
                required property var modelData
                objectName: "closingOwedReport"
                Layout.fillWidth: true
                spacing: 12
                MaterialIcon { name: "warning"; color: AppTheme.error }
                Label {
                    objectName: "closingOwedReportText"
                    text: modelData.text
                    wrapMode: Text.Wrap
                    color: AppTheme.error
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "closingOwedReportPrint"
                    visible: modelData.printable
                    text: "Bericht drucken"
                    Accessible.name: text + ": " + modelData.text
                    onClicked: bar.printReport(modelData.key)
                }
                Button {
                    objectName: "closingOwedReportSettle"
                    visible: modelData.unconfirmed === true
                    enabled: bar.canSettle
                    text: "Jetzt klären"
                    Accessible.name: text + ": " + modelData.text
                    onClicked: bar.settleClosing()
                }
                Button {
                    objectName: "closingOwedReportArrived"
                    visible: modelData.cut
                    text: "Angekommen"
                    Accessible.name: text + ": " + modelData.text
                    onClicked: bar.reportArrived(modelData.key)
                }
            }
        }
    }
}
