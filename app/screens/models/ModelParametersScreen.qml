import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// Generation and model-load parameters, as the global values or as a preset
// for the selected model. What edits go where lives in ModelParametersScreenModel.
Item {
    id: screen
    property bool embedded: false
    property QtObject settingsProvider: null
    readonly property alias viewModel: params
    readonly property var t: AppLocalizations.texts
    // Asked after the context length was committed (a loaded model may need a reload).
    signal contextLengthCommitted()
    signal back()

    ModelParametersScreenModel {
        id: params
        settingsProvider: screen.settingsProvider
        onContextLengthCommitted: screen.contextLengthCommitted()
    }
    ModelLoadQuestions {
        presenter: params.loadPresenter
    }

    GlassPageHeader {
        id: header
        visible: !screen.embedded
        width: parent.width
        title: screen.t.modelParameters ?? ""
        hasBack: true
        solid: true
        onBack: screen.back()
        GlassCircleIconButton {
            icon: "info"
            tooltip: screen.t.modelParametersHelpTooltip ?? ""
            onClicked: parametersHelp.open()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: screen.embedded ? 16 : header.height + 8
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12

        RowLayout {
            visible: screen.embedded
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: screen.t.modelParameters ?? ""
                font.pixelSize: ThemeProvider.theme.titleLarge
                font.bold: true
                color: ThemeProvider.theme.onSurface
            }
            GlassCircleIconButton {
                icon: "info"
                tooltip: screen.t.modelParametersHelpTooltip ?? ""
                onClicked: parametersHelp.open()
            }
        }
        RowLayout {
            Text {
                text: screen.t.paramPresetSetFor ?? ""
                font.bold: true
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                color: ThemeProvider.theme.onSurface
            }
            ToolButton {
                text: "ⓘ"
                ToolTip.visible: hovered
                ToolTip.text: screen.t.paramPresetScopeHelpTitle ?? ""
                onClicked: scopeHelp.open()
            }
        }
        RowLayout {
            spacing: 0
            Button {
                text: params.modelTabLabel
                enabled: params.modelSelected
                checkable: true
                checked: params.segmentTab === "model"
                onClicked: params.chooseTab("model")
            }
            Button {
                text: screen.t.paramPresetGlobalTab ?? ""
                checkable: true
                checked: params.segmentTab === "global"
                onClicked: params.chooseTab("global")
            }
        }
        Text {
            font: ThemeProvider.theme.font
            visible: params.statusKey !== ""
            text: screen.t[params.statusKey] ?? ""
            color: ThemeProvider.theme.onSurfaceVariant
        }
        ModelParametersForm {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumWidth: 960
            Layout.alignment: Qt.AlignHCenter
            form: params
            footer: params.shownTab === "model" ? modelFooter : null
        }
    }

    Component {
        id: modelFooter
        ColumnLayout {
            spacing: 6
            Text {
                font: ThemeProvider.theme.font
                Layout.alignment: Qt.AlignHCenter
                text: screen.t[params.statusKey] ?? ""
                color: ThemeProvider.theme.onSurfaceVariant
            }
            Button {
                Layout.alignment: Qt.AlignHCenter
                text: screen.t.paramPresetUseGlobal ?? ""
                enabled: params.hasModelPreset
                onClicked: params.useGlobalParams()
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: screen.t.paramPresetUseGlobalSubtitle ?? ""
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.onSurfaceVariant
            }
        }
    }

    ModelParametersHelpSheet {
        id: scopeHelp
        title: screen.t.paramPresetScopeHelpTitle ?? ""
        intro: screen.t.paramPresetScopeHelpIntro ?? ""
        entries: [
            { title: screen.t.paramPresetGlobalTab ?? "", text: screen.t.paramPresetScopeHelpGlobal ?? "" },
            { title: screen.t.paramPresetSelectedModelTab ?? "", text: screen.t.paramPresetScopeHelpModel ?? "" },
            { title: AppLocalizations.texts.personaLabel, text: screen.t.paramPresetScopeHelpPersona ?? "" }
        ]
    }
    ModelParametersHelpSheet {
        id: parametersHelp
        title: screen.t.modelParametersHelpTitle ?? ""
        intro: screen.t.modelParametersHelpIntro ?? ""
        entries: [
            ["reasoningMode", "reasoningHelp"], ["maxOutputTokens", "maxOutputTokensSubtitle"],
            ["loadContextLength", "loadContextSubtitle"], ["contextFitTitle", "contextFitSubtitle"],
            ["temperature", "temperatureSubtitle"], ["topP", "topPSubtitle"], ["", "topKHelp"],
            ["minP", "minPSubtitle"], ["repeatPenalty", "repeatPenaltySubtitle"],
            ["frequencyPenalty", "frequencyPenaltySubtitle"], ["presencePenalty", "presencePenaltySubtitle"],
            ["evalBatchSize", "evalBatchSubtitle"], ["numExperts", "numExpertsSubtitle"],
            ["flashAttention", "flashAttentionSubtitle"], ["offloadKvCache", "offloadKvCacheSubtitle"],
            ["resizeImageForPhysicalBatch", "resizeImageForPhysicalBatchHelp"]
        ].map(function(pair) {
            return { title: pair[0] === "" ? "Top K" : (screen.t[pair[0]] ?? ""), text: screen.t[pair[1]] ?? "" }
        })
    }
}
