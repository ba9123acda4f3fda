import QtQuick
import QtQuick.Layouts
import Parvel.App

// Temperature, top P and the optional sampling rows, or a note for models
// that take no sampling values.
ColumnLayout {
    id: rows
    property ModelParametersFormModel form: null
    readonly property var t: AppLocalizations.texts
    readonly property var p: form ? form.preset : ({})
    readonly property var vis: form ? form.visibility : ({})
    readonly property bool hidden: vis.hideSampling === true
    spacing: 4

    function two(value) { return Number(value || 0).toFixed(2) }
    function put(field, value) { if (rows.form) rows.form.setField(field, value) }

    Text {
        font: ThemeProvider.theme.font
        Layout.fillWidth: true
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        visible: rows.hidden
        wrapMode: Text.Wrap
        text: "Sampling knobs are hidden for this model (GPT-5 / o-series). Use Reasoning and Verbosity instead."
        color: ThemeProvider.theme.onSurfaceVariant
    }
    ParamSliderRow {
        Layout.fillWidth: true
        visible: !rows.hidden
        icon: "thermostat"
        title: rows.t.temperature ?? ""
        description: rows.t.temperatureSubtitle ?? ""
        valueText: rows.two(rows.p.temperature)
        value: rows.p.temperature ?? 0
        divisions: 20
        onMoved: function(v) { rows.put("temperature", v) }
    }
    ParamSliderRow {
        Layout.fillWidth: true
        visible: !rows.hidden
        icon: "filter"
        title: rows.t.topP ?? ""
        description: rows.t.topPSubtitle ?? ""
        valueText: rows.two(rows.p.topP)
        value: rows.p.topP ?? 0
        divisions: 20
        onMoved: function(v) { rows.put("topP", v) }
    }
    ParamSliderRow {
        Layout.fillWidth: true
        visible: !rows.hidden && rows.vis.showTopK === true
        icon: "filter_1"
        title: "Top K"
        description: rows.t.topKHelp ?? ""
        valueText: String(rows.p.topK ?? 0)
        value: rows.p.topK ?? 0
        to: 100
        divisions: 100
        onMoved: function(v) { rows.put("topK", Math.round(v)) }
    }
    ParamSliderRow {
        Layout.fillWidth: true
        visible: !rows.hidden && rows.vis.showMinP === true
        icon: "tune"
        title: rows.t.minP ?? ""
        description: rows.t.minPSubtitle ?? ""
        valueText: rows.two(rows.p.minP)
        value: rows.p.minP ?? 0
        divisions: 20
        onMoved: function(v) { rows.put("minP", v) }
    }
    ParamSliderRow {
        Layout.fillWidth: true
        visible: !rows.hidden && rows.vis.showRepeatPenalty === true
        icon: "repeat"
        title: rows.t.repeatPenalty ?? ""
        description: rows.t.repeatPenaltySubtitle ?? ""
        valueText: rows.two(rows.p.repeatPenalty)
        value: rows.p.repeatPenalty ?? 1
        from: 1
        to: 2
        divisions: 20
        onMoved: function(v) { rows.put("repeatPenalty", v) }
    }
    ParamSliderRow {
        Layout.fillWidth: true
        visible: !rows.hidden && rows.vis.showFrequencyPenalty === true
        icon: "trending_down"
        title: rows.t.frequencyPenalty ?? ""
        description: rows.t.frequencyPenaltySubtitle ?? ""
        valueText: rows.two(rows.p.frequencyPenalty)
        value: rows.p.frequencyPenalty ?? 0
        from: -2
        to: 2
        divisions: 40
        onMoved: function(v) { rows.put("frequencyPenalty", v) }
    }
    ParamSliderRow {
        Layout.fillWidth: true
        visible: !rows.hidden && rows.vis.showPresencePenalty === true
        icon: "topic"
        title: rows.t.presencePenalty ?? ""
        description: rows.t.presencePenaltySubtitle ?? ""
        valueText: rows.two(rows.p.presencePenalty)
        value: rows.p.presencePenalty ?? 0
        from: -2
        to: 2
        divisions: 40
        onMoved: function(v) { rows.put("presencePenalty", v) }
    }
}
