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
        ToolOutlineButton {
            id: box
            objectName: "reasoningBox"
            visible: row.exposed
            readonly property var options: row.model ? row.model.reasoningOptions : []
            readonly property int current: row.model ? row.model.reasoningIndex : -1
            icon: "expand_more"
            text: current >= 0 && current < options.length ? options[current].label : ""
            onClicked: menu.open()
            Menu {
                id: menu
                y: box.height
                Repeater {
                    model: box.options
                    delegate: MenuItem {
                        required property var modelData
                        text: modelData.label
                        onTriggered: row.model.chooseReasoning(modelData.value)
                    }
                }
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
