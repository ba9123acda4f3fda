import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// The parameter form: one scrolling list of sections over the preset that the
// view model (`form`, a ModelParametersFormModel) edits, each section a framed
// card. Every edit goes to the view model, which stores it where the shown tab
// says.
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

        ModelParametersBanner {
            Layout.fillWidth: true
            text: root.form ? root.form.onDeviceBanner : ""
            icon: "memory"
        }
        ModelParametersBanner {
            Layout.fillWidth: true
            text: root.form ? root.form.providerBanner : ""
        }

        ModelParametersReasoningSection {
            Layout.fillWidth: true
            visible: root.vis.showReasoning === true
            form: root.form
        }

        ColumnLayout {
            Layout.fillWidth: true
            visible: root.vis.showVerbosity === true
            spacing: 8
            // "Verbosity", its line and its three levels read the same in every language.
            ParamSectionLabel { text: "Verbosity" }
            ParamCard {
                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    Layout.bottomMargin: 8
                    ParamRowText {
                        Layout.fillWidth: true
                        icon: "notes"
                        title: "Verbosity"
                        description: "How long GPT-5 replies should be (low / medium / high)."
                    }
                    ComboBox {
                        objectName: "verbosityMenu"
                        readonly property var values: ["low", "medium", "high"]
                        // Each level shown by its name, in the closed box and in the open list alike.
                        model: [{ value: "low", label: "Low" }, { value: "medium", label: "Medium" },
                                { value: "high", label: "High" }]
                        textRole: "label"
                        valueRole: "value"
                        currentIndex: values.indexOf(root.form ? root.form.verbosityValue : "medium")
                        onActivated: function(index) { if (root.form) root.form.setField("verbosity", values[index]) }
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            ParamSectionLabel { text: root.label(root.t.tokenLimits ?? "") }
            ParamCard {
                ParamNumberRow {
                    Layout.fillWidth: true
                    icon: "short_text"
                    title: root.t.maxOutputTokens ?? ""
                    description: root.t.maxOutputTokensSubtitle ?? ""
                    value: root.p.maxTokens ?? null
                    commit: function(text) { return root.form ? root.form.commitNumber("maxTokens", text) : text }
                }
                ParamSliderRow {
                    Layout.fillWidth: true
                    visible: root.vis.showContextLength === true
                    icon: "view_agenda"
                    title: root.form ? (root.t[root.form.contextTitleKey] ?? "") : ""
                    description: root.form ? root.form.contextDescription : ""
                    valueText: root.form ? root.form.contextPill : ""
                    from: root.form ? root.form.contextLowerBound : 512
                    to: root.form ? root.form.contextUpperBound : 131072
                    value: root.form ? root.form.contextShownValue : 512
                    onMoved: function(position) { if (root.form) root.form.contextDragged(position) }
                    onReleased: function(position) { if (root.form) root.form.contextDragEnded(position) }
                }
            }
            ParamCard {
                ModelParametersContextFitRow {
                    Layout.fillWidth: true
                    form: root.form
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            ParamSectionLabel { text: root.label(root.t.generationParametersSection ?? "") }
            ParamCard {
                ModelParametersSamplingRows {
                    Layout.fillWidth: true
                    form: root.form
                }
            }
        }

        ParamCard {
            visible: root.vis.showResizeImages === true
            ParamSwitchRow {
                Layout.fillWidth: true
                icon: "photo_size_select_large"
                title: root.t.resizeImageForPhysicalBatch ?? ""
                description: root.t.resizeImageForPhysicalBatchSubtitle ?? ""
                checked: root.p.resizeImageForPhysicalBatch === true
                onToggled: function(value) { if (root.form) root.form.setField("resizeImageForPhysicalBatch", value) }
            }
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
