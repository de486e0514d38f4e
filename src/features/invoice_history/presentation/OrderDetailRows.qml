import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velquarin

// Label/value rows of the invoice detail (information or totals).
ColumnLayout {
    id: rows
    property var model: []
    property string grandTotal: ""
    spacing: 8
    Repeater {
        model: rows.model
        delegate: RowLayout {
            required property var modelData
            Layout.fillWidth: true
            Label { text: modelData.label; color: AppTheme.mutedText; Layout.fillWidth: true; elide: Text.ElideRight }
            Label { text: modelData.value; objectName: "detailValue_" + modelData.label }
        }
    }
    Rectangle { visible: rows.grandTotal !== ""; Layout.fillWidth: true; height: 1; color: AppTheme.divider }
    RowLayout {
        visible: rows.grandTotal !== ""
        Layout.fillWidth: true
        Label { text: "Gesamt"; font.bold: true; Layout.fillWidth: true }
        Label { objectName: "detailGrandTotal"; text: rows.grandTotal; font.bold: true }
    }
}
