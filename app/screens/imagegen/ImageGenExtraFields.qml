import QtQuick
import QtQuick.Controls
import Parvel.App

// The workflow's other inputs: a switch for each yes/no value, a text field for
// the rest; inputs of one node class share a sub-heading.
Column {
    id: extra
    property ImageGenerationSettingsModel model: null
    readonly property var fields: model ? model.comfySection.extraFields : []
    visible: fields.length > 0
    spacing: 6

    Text { text: "Other workflow fields"; font.weight: Font.Bold; font.pixelSize: ThemeProvider.theme.titleSmall; color: ThemeProvider.theme.onSurface }
    Repeater {
        model: extra.fields
        delegate: Column {
            required property var modelData
            width: extra.width
            spacing: 4
            Text {
                visible: (modelData.heading ?? "").length > 0
                text: modelData.heading ?? ""
                font.pixelSize: ThemeProvider.theme.labelSmall
                font.weight: Font.DemiBold
                color: ThemeProvider.theme.primary
            }
            Row {
                visible: modelData.isBool === true
                spacing: 8
                Switch {
                    checked: modelData.boolValue === true
                    onToggled: extra.model.setExtraFieldBool(modelData.key, checked)
                }
                Text { font: ThemeProvider.theme.font; text: modelData.label; color: ThemeProvider.theme.onSurface; anchors.verticalCenter: parent.verticalCenter }
            }
            Column {
                visible: modelData.isBool !== true
                width: parent.width
                spacing: 2
                Text { text: modelData.label; font.pixelSize: ThemeProvider.theme.labelMedium; color: ThemeProvider.theme.onSurfaceVariant }
                TextField {
                    objectName: "extra_" + modelData.key
                    width: parent.width
                    inputMethodHints: modelData.numeric ? Qt.ImhFormattedNumbersOnly : Qt.ImhNone
                    text: extra.model ? (extra.model.extraTexts[modelData.key] ?? "") : ""
                    onTextEdited: extra.model.setExtraFieldText(modelData.key, text)
                }
            }
        }
    }
}
