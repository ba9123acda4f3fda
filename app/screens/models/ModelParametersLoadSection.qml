import QtQuick
import QtQuick.Layouts
import Parvel.App

// LM Studio's model-loading options.
ColumnLayout {
    id: load
    property ModelParametersFormModel form: null
    readonly property var t: AppLocalizations.texts
    readonly property var p: form ? form.preset : ({})
    spacing: 4

    function commitFor(field) {
        return function(text) { return load.form ? load.form.commitNumber(field, text) : text }
    }

    Text {
        text: load.form ? load.form.sectionLabel(load.t.modelLoadingConfig ?? "") : ""
        font.bold: true
        color: ThemeProvider.theme.onSurfaceVariant
    }
    ParamNumberRow {
        Layout.fillWidth: true
        optional: true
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
        title: load.t.numExperts ?? ""
        description: load.t.numExpertsSubtitle ?? ""
        placeholder: AppLocalizations.texts.auto
        value: load.p.loadNumExperts ?? null
        commit: load.commitFor("loadNumExperts")
        onCleared: if (load.form) load.form.clearOptionalNumber("loadNumExperts")
    }
    ParamSwitchRow {
        Layout.fillWidth: true
        title: load.t.flashAttention ?? ""
        description: load.t.flashAttentionSubtitle ?? ""
        checked: load.p.loadFlashAttention === true
        onToggled: function(value) { if (load.form) load.form.setField("loadFlashAttention", value) }
    }
    ParamSwitchRow {
        Layout.fillWidth: true
        title: load.t.offloadKvCache ?? ""
        description: load.t.offloadKvCacheSubtitle ?? ""
        checked: load.p.loadOffloadKvCache === true
        onToggled: function(value) { if (load.form) load.form.setField("loadOffloadKvCache", value) }
    }
}
