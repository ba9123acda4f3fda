import QtQuick
import QtQuick.Controls
import Parvel.App

// The ComfyUI workflow: LoRA and weight, the workflow choice with refresh, the
// name to save the next run under, loading the workflow's settings, the
// controls and the workflow's other fields, its JSON and the client id.
Column {
    id: section
    property ImageGenerationSettingsModel model: null
    readonly property var view: model ? model.comfySection : ({})
    signal helpRequested()
    spacing: 8

    ImageGenSectionLabel { text: AppLocalizations.texts.personaComfyWorkflowLabel; info: true; onInfoRequested: section.helpRequested() }
    GlassSettingsCard {
        width: parent.width
        padding: 16
        Column {
            width: parent.width
            spacing: 12
            ImageGenChoice {
                objectName: "loraChoice"
                visible: section.view.showLoraChoice === true
                width: parent.width
                label: "LoRA (optional)"
                entries: section.view.loraEntries ?? []
                value: section.view.loraValue ?? ""
                onChosen: v => section.model.chooseLora(v)
            }
            Column {
                visible: section.view.showLoraChoice !== true
                width: parent.width
                spacing: 4
                Text { text: "LoRA filename (optional)"; font.pixelSize: ThemeProvider.theme.labelMedium; color: ThemeProvider.theme.onSurfaceVariant }
                TextField {
                    objectName: "loraFileName"
                    width: parent.width
                    placeholderText: "e.g. my_lora.safetensors"
                    text: section.view.loraName ?? ""
                    onTextEdited: section.model.setLoraFileName(text)
                }
            }
            DesktopSliderField {
                width: parent.width
                icon: "tune"
                label: "LoRA weight: " + (section.view.loraWeightText ?? "")
                valueText: section.view.loraWeightText ?? ""
                value: section.view.loraWeight ?? 1
                minimum: 0
                maximum: 2
                divisions: 40
                onMoved: v => section.model.setLoraWeight(v)
            }
            Row {
                width: parent.width
                spacing: 8
                ImageGenChoice {
                    objectName: "workflowChoice"
                    width: parent.width - refresh.width - 8
                    label: AppLocalizations.texts.personaComfyWorkflowLabel
                    entries: section.view.workflowEntries ?? []
                    value: section.view.workflowValue ?? ""
                    onChosen: v => section.model.chooseWorkflow(v)
                }
                BubbleAction {
                    id: refresh
                    anchors.bottom: parent.bottom
                    icon: "refresh"
                    label: AppLocalizations.texts.personaComfyWorkflowRefresh
                    size: 22
                    tint: ThemeProvider.theme.primary
                    onActivated: section.model.startRefresh()
                }
            }
            Text {
                visible: section.view.showNoSavedHint === true
                width: parent.width
                wrapMode: Text.Wrap
                text: "No saved graphs yet. Name one below, then generate an image. Or run a graph in Comfy Desktop and click Refresh."
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.onSurfaceVariant
            }
            ImageGenTextField {
                width: parent.width
                model: section.model
                name: "saveName"
                label: "Save workflow as"
                hint: "Qwen Image"
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                text: "The next image you generate is saved under this name in the list above. A new name is added. The same name updates that workflow. Leave blank to run without saving."
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.onSurfaceVariant
            }
            Button {
                objectName: "loadWorkflowSettings"
                enabled: section.model && !section.model.loadingWorkflow
                text: "Load settings from workflow"
                icon.name: "download"
                onClicked: section.model.startLoadWorkflowSettings()
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: section.view.workflowSettingsNote ?? ""
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.onSurfaceVariant
            }
            ImageGenControlsGrid { width: parent.width; model: section.model }
            ImageGenExtraFields { width: parent.width; model: section.model }
            Column {
                width: parent.width
                spacing: 4
                Text { text: "Workflow JSON"; font.pixelSize: ThemeProvider.theme.labelMedium; color: ThemeProvider.theme.onSurfaceVariant }
                ScrollView {
                    width: parent.width
                    height: 14 * 16
                    TextArea {
                        objectName: "workflowJson"
                        enabled: section.view.workflowJsonEditable === true
                        placeholderText: "Parvel’s built-in graph"
                        font.family: "monospace"
                        font.pixelSize: ThemeProvider.theme.bodySmall
                        wrapMode: TextArea.WrapAnywhere
                        text: section.model ? (section.model.texts.workflowJson ?? "") : ""
                        onTextChanged: if (activeFocus && section.model) section.model.setText("workflowJson", text)
                    }
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: section.view.workflowJsonNote ?? ""
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    color: ThemeProvider.theme.onSurfaceVariant
                }
            }
            Button {
                enabled: section.view.resetJsonEnabled === true
                text: "Reset to Parvel built-in"
                onClicked: section.model.resetWorkflowJsonToBuiltIn()
            }
            Column {
                width: parent.width
                spacing: 4
                Text { text: "Client ID (optional)"; font.pixelSize: ThemeProvider.theme.labelMedium; color: ThemeProvider.theme.onSurfaceVariant }
                TextField {
                    width: parent.width
                    placeholderText: "Leave empty to auto-generate"
                    text: section.view.clientId ?? ""
                    onTextEdited: section.model.setClientId(text)
                }
            }
        }
    }
}
