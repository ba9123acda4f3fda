import QtQuick
import QtQuick.Controls
import Parvel.App

// The reasoning row: a drop-down of the values the selected model accepts, or
// a plain "Off" with the hint when the model exposes no reasoning setting.
DesktopPreferenceRow {
    id: row
    objectName: "reasoningRow"
    property ToolSettingsModel model: null
    readonly property bool exposed: model ? model.reasoningOptions.length > 0 : false
    icon: "psychology"
    title: AppLocalizations.current.text("reasoningMode")
    subtitle: model ? model.reasoningSubtitle : ""

    Item {
        implicitWidth: row.exposed ? box.implicitWidth : offText.implicitWidth
        implicitHeight: row.exposed ? box.implicitHeight : offText.implicitHeight
        width: implicitWidth
        height: implicitHeight
        ComboBox {
            id: box
            objectName: "reasoningBox"
            visible: row.exposed
            implicitWidth: 130
            model: row.model ? row.model.reasoningOptions : []
            textRole: "label"
            valueRole: "value"
            currentIndex: row.model ? row.model.reasoningIndex : -1
            onActivated: function(index) {
                const choice = row.model.reasoningOptions[index]
                currentIndex = Qt.binding(function() { return row.model ? row.model.reasoningIndex : -1 })
                if (choice) row.model.chooseReasoning(choice.value)
            }
        }
        Text {
            id: offText
            objectName: "reasoningOff"
            visible: !row.exposed
            text: AppLocalizations.current.text("off")
            color: ThemeProvider.theme.outline
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
        }
    }
}
