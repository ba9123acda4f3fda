import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// The parameter form: one scrolling list of sections over the preset that the
// view model (`form`, a ModelParametersFormModel) edits. Every edit goes to
// the view model, which stores it where the shown tab says.
ScrollView {
    id: root
    property ModelParametersFormModel form: null
    property Component footer: null
    readonly property var t: AppLocalizations.texts
    readonly property var p: form ? form.preset : ({})
    readonly property var vis: form ? form.visibility : ({})
    contentWidth: availableWidth
    clip: true

    function label(text) { return form ? form.sectionLabel(text) : text }

    ColumnLayout {
        width: root.availableWidth
        spacing: 16

        Text {
            Layout.fillWidth: true
            visible: text !== ""
            text: root.form ? root.form.onDeviceBanner : ""
            wrapMode: Text.Wrap
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: ThemeProvider.theme.onSurfaceVariant
        }
        Text {
            Layout.fillWidth: true
            visible: text !== ""
            text: root.form ? root.form.providerBanner : ""
            wrapMode: Text.Wrap
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: ThemeProvider.theme.onSurfaceVariant
        }

        ModelParametersReasoningSection {
            Layout.fillWidth: true
            visible: root.vis.showReasoning === true
            form: root.form
        }

        Text {
            visible: root.vis.showVerbosity === true
            text: "Verbosity"
            font.bold: true
            color: ThemeProvider.theme.onSurfaceVariant
        }
        RowLayout {
            Layout.fillWidth: true
            visible: root.vis.showVerbosity === true
            ParamRowText {
                Layout.fillWidth: true
                title: "Verbosity"
                description: "How long GPT-5 replies should be (low / medium / high)."
            }
            ComboBox {
                objectName: "verbosityMenu"
                readonly property var values: ["low", "medium", "high"]
                // Each level shown by its name, in the closed box and in the open list alike.
                model: [{ value: "low", label: root.t.reasoningLow ?? "Low" },
                        { value: "medium", label: root.t.reasoningMedium ?? "Medium" },
                        { value: "high", label: root.t.reasoningHigh ?? "High" }]
                textRole: "label"
                valueRole: "value"
                currentIndex: values.indexOf(root.form ? root.form.verbosityValue : "medium")
                onActivated: function(index) { if (root.form) root.form.setField("verbosity", values[index]) }
            }
        }

        Text {
            text: root.label(root.t.tokenLimits ?? "")
            font.bold: true
            color: ThemeProvider.theme.onSurfaceVariant
        }
        ParamNumberRow {
            Layout.fillWidth: true
            title: root.t.maxOutputTokens ?? ""
            description: root.t.maxOutputTokensSubtitle ?? ""
            value: root.p.maxTokens ?? null
            commit: function(text) { return root.form ? root.form.commitNumber("maxTokens", text) : text }
        }
        ParamSliderRow {
            Layout.fillWidth: true
            visible: root.vis.showContextLength === true
            title: root.form ? (root.t[root.form.contextTitleKey] ?? "") : ""
            description: root.form ? root.form.contextDescription : ""
            valueText: root.form ? root.form.contextPill : ""
            from: root.form ? root.form.contextLowerBound : 512
            to: root.form ? root.form.contextUpperBound : 131072
            value: root.form ? root.form.contextShownValue : 512
            onMoved: function(position) { if (root.form) root.form.contextDragged(position) }
            onReleased: function(position) { if (root.form) root.form.contextDragEnded(position) }
        }
        ModelParametersContextFitRow {
            Layout.fillWidth: true
            form: root.form
        }

        Text {
            text: root.label(root.t.generationParametersSection ?? "")
            font.bold: true
            color: ThemeProvider.theme.onSurfaceVariant
        }
        ModelParametersSamplingRows {
            Layout.fillWidth: true
            form: root.form
        }

        ParamSwitchRow {
            Layout.fillWidth: true
            visible: root.vis.showResizeImages === true
            title: root.t.resizeImageForPhysicalBatch ?? ""
            description: root.t.resizeImageForPhysicalBatchSubtitle ?? ""
            checked: root.p.resizeImageForPhysicalBatch === true
            onToggled: function(value) { if (root.form) root.form.setField("resizeImageForPhysicalBatch", value) }
        }

        ModelParametersLoadSection {
            Layout.fillWidth: true
            visible: root.vis.showLoadOptions === true
            form: root.form
        }

        Loader {
            Layout.fillWidth: true
            active: root.footer !== null
            sourceComponent: root.footer
        }
    }
}
