import QtQuick
import QtQuick.Layouts
import Parvel.App

// LM Studio's model-loading options.
ColumnLayout {
    id: load
    property ModelParametersFormModel form: null
    readonly property var t: AppLocalizations.texts
    readonly property var p: form ? form.preset : ({})
    spacing: 8

    function commitFor(field) {
        return function(text) { return load.form ? load.form.commitNumber(field, text) : text }
    }

    ParamSectionLabel { text: load.form ? load.form.sectionLabel(load.t.modelLoadingConfig ?? "") : "" }
    ParamCard {
        ParamNumberRow {
            Layout.fillWidth: true
            optional: true
            icon: "layers"
            title: load.t.evalBatchSize ?? ""
            description: load.t.evalBatchSubtitle ?? ""
            placeholder: "2048"
            value: load.p.loadEvalBatchSize ?? null
            commit: load.commitFor("loadEvalBatchSize")
            onCleared: if (load.form) load.form.clearOptionalNumber("loadEvalBatchSize")
        }
        ParamNumberRow {
            Layout.fillWidth: true
            optional: true
            icon: "hub"
            title: load.t.numExperts ?? ""
            description: load.t.numExpertsSubtitle ?? ""
            // "2048" and "Auto" read the same in every language.
            placeholder: "Auto"
            value: load.p.loadNumExperts ?? null
            commit: load.commitFor("loadNumExperts")
            onCleared: if (load.form) load.form.clearOptionalNumber("loadNumExperts")
        }
        ParamSwitchRow {
            Layout.fillWidth: true
            icon: "bolt"
            title: load.t.flashAttention ?? ""
            description: load.t.flashAttentionSubtitle ?? ""
            checked: load.p.loadFlashAttention === true
            onToggled: function(value) { if (load.form) load.form.setField("loadFlashAttention", value) }
        }
        ParamSwitchRow {
            Layout.fillWidth: true
            icon: "memory"
            title: load.t.offloadKvCache ?? ""
            description: load.t.offloadKvCacheSubtitle ?? ""
            checked: load.p.loadOffloadKvCache === true
            onToggled: function(value) { if (load.form) load.form.setField("loadOffloadKvCache", value) }
        }
    }
}
