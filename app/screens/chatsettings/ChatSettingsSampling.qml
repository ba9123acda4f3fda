import QtQuick
import Parvel.App

// The sampling overrides of the chat settings dialog, one section per value.
Column {
    id: sampling
    property chatSettingsView view
    property QtObject dialogModel: null
    readonly property var t: AppLocalizations.texts

    width: parent ? parent.width : 300
    spacing: 16

    Repeater {
        model: [
            { id: "temperature", section: "temperature", title: sampling.t.temperature ?? "", from: 0, to: 2, step: 0.05, wide: false, all: true },
            { id: "maxTokens", section: "maxTokens", title: sampling.t.maxTokensOverride ?? "", from: 1, to: 131072, step: 0, wide: true, all: true },
            { id: "topP", section: "topP", title: sampling.t.topP ?? "", from: 0, to: 1, step: 0.05, wide: false, all: true },
            { id: "topK", section: "topK", title: sampling.t.topKOverride ?? "", from: 1, to: 100, step: 1, wide: false, all: true },
            { id: "minP", section: "minP", title: sampling.t.minP ?? "", from: 0, to: 1, step: 0.05, wide: false, all: false },
            { id: "repeatPenalty", section: "repeatPenalty", title: sampling.t.repeatPenaltyOverride ?? "", from: 1, to: 2, step: 0.05, wide: false, all: true },
            { id: "contextLength", section: "contextLength", title: sampling.t.contextLengthOverride ?? "", from: 512, to: 131072, step: 512, wide: true, all: false }
        ]
        delegate: OverrideSection {
            required property var modelData
            readonly property string key: modelData.id.charAt(0).toUpperCase() + modelData.id.slice(1)
            visible: modelData.all || sampling.view.showMinPAndContext
            title: modelData.title
            subtitle: sampling.view["global" + key] ?? ""
            on: sampling.view["override" + key] ?? false
            onToggled: function(on) { if (sampling.dialogModel) sampling.dialogModel.setOverride(modelData.section, on) }
            SettingSlider {
                from: modelData.from
                to: modelData.to
                stepSize: modelData.step
                value: sampling.view[modelData.id] ?? 0
                valueText: sampling.view[modelData.id + "Text"] ?? ""
                textWidth: modelData.wide ? 60 : 50
                onMoved: function(value) { if (sampling.dialogModel) sampling.dialogModel.setNumber(modelData.id, value) }
            }
        }
    }
}
