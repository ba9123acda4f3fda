import QtQuick
import QtQuick.Controls
import Parvel.App

// The persona's own ComfyUI workflow: one the ComfyUI client offers, a pasted
// API-format workflow, or the global one. Everything is read from the
// editor's working copy; nothing is stored before the editor saves.
Loader {
    id: section
    property PersonaEditorModel model: null
    active: model !== null
    sourceComponent: Rectangle {
        width: section.width
        height: body.height + 24
        radius: 16
        color: "transparent"
        border.width: 1
        border.color: ThemeProvider.theme.outlineVariant
        Column {
            id: body
            x: 12; y: 12
            width: parent.width - 24
            spacing: 8
            Row {
                width: parent.width
                spacing: 8
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "account_tree"
                    size: 20
                    color: ThemeProvider.theme.primary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 28 - (clearPath.visible ? 44 : 0) - 44
                    text: AppLocalizations.current.text("personaComfyWorkflowLabel")
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.titleSmall
                    font.weight: Font.DemiBold
                    color: ThemeProvider.theme.onSurface
                    elide: Text.ElideRight
                }
                PersonaIconButton {
                    id: clearPath
                    objectName: "comfyWorkflowClearPath"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: section.model.workflowPath.length > 0
                    icon: "close"
                    tooltip: AppLocalizations.current.text("resetToGlobal")
                    onClicked: section.model.clearWorkflowPath()
                }
                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 36; height: 36
                    PersonaIconButton {
                        objectName: "comfyWorkflowRefresh"
                        anchors.fill: parent
                        visible: !section.model.refreshingWorkflows
                        icon: "refresh"
                        tooltip: AppLocalizations.current.text("personaComfyWorkflowRefresh")
                        onClicked: section.model.refreshWorkflows()
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 22; height: 22
                        visible: section.model.refreshingWorkflows
                        running: visible
                    }
                }
            }
            ComboBox {
                id: choice
                objectName: "comfyWorkflowChoice"
                width: parent.width
                model: section.model.workflowChoices
                textRole: "label"
                valueRole: "value"
                currentIndex: section.model.workflowIndex
                implicitHeight: 44
                contentItem: Text {
                    leftPadding: 12
                    rightPadding: choice.indicator ? choice.indicator.width + 8 : 8
                    verticalAlignment: Text.AlignVCenter
                    text: choice.displayText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                    color: ThemeProvider.theme.onSurface
                }
                indicator: AppIcon {
                    x: choice.width - width - 10
                    y: (choice.height - height) / 2
                    name: "arrow_drop_down"
                    size: 22
                    color: ThemeProvider.theme.onSurfaceVariant
                }
                background: Rectangle {
                    radius: 12
                    color: "transparent"
                    border.width: choice.activeFocus ? 1.5 : 1
                    border.color: choice.activeFocus ? ThemeProvider.theme.primary : ThemeProvider.theme.outlineVariant
                }
                delegate: ItemDelegate {
                    required property var modelData
                    required property int index
                    width: choice.width
                    highlighted: choice.highlightedIndex === index
                    contentItem: Text {
                        text: modelData.label
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodyMedium
                        color: ThemeProvider.theme.onSurface
                    }
                }
                onActivated: {
                    section.model.chooseWorkflow(currentValue)
                    currentIndex = Qt.binding(function() { return section.model.workflowIndex })
                }
            }
            Text {
                text: AppLocalizations.current.text("personaComfyWorkflowJsonLabel")
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
                font.weight: Font.DemiBold
                color: ThemeProvider.theme.onSurfaceVariant
            }
            Rectangle {
                width: parent.width
                // Three to six lines high.
                height: Math.min(Math.max(json.contentHeight, json.lineHeight * 3), json.lineHeight * 6) + 20
                radius: 12
                color: "transparent"
                opacity: enabled ? 1 : 0.5
                enabled: section.model.workflowJsonEnabled
                border.width: json.activeFocus ? 1.5 : 1
                border.color: json.activeFocus ? ThemeProvider.theme.primary : ThemeProvider.theme.outlineVariant
                Flickable {
                    x: 10; y: 10
                    width: parent.width - 20
                    height: parent.height - 20
                    contentHeight: json.contentHeight
                    clip: true
                    TextEdit {
                        id: json
                        objectName: "comfyWorkflowJson"
                        readonly property real lineHeight: metrics.lineSpacing
                        width: parent.width
                        text: section.model.workflowJson
                        wrapMode: TextEdit.WrapAnywhere
                        color: ThemeProvider.theme.onSurface
                        selectionColor: ThemeProvider.theme.primary
                        font.family: "monospace"
                        font.pixelSize: ThemeProvider.theme.bodySmall
                        FontMetrics { id: metrics; font: json.font }
                        onTextChanged: if (text !== section.model.workflowJson) section.model.workflowJson = text
                        Text {
                            visible: json.text.length === 0
                            width: parent.width
                            text: AppLocalizations.current.text("personaComfyWorkflowJsonHint")
                            font: json.font
                            color: ThemeProvider.theme.onSurfaceVariant
                            opacity: 0.7
                            elide: Text.ElideRight
                        }
                    }
                }
            }
            PersonaNote {
                objectName: "comfyWorkflowJsonHelp"
                width: parent.width
                text: section.model.workflowJsonHelp
            }
            PersonaTextButton {
                objectName: "comfyWorkflowJsonClear"
                visible: section.model.showWorkflowJsonClear
                icon: "restart_alt"
                text: AppLocalizations.current.text("personaComfyWorkflowJsonClear")
                onClicked: section.model.clearWorkflowJson()
            }
            PersonaNote {
                width: parent.width
                font.pixelSize: ThemeProvider.theme.labelSmall
                color: ThemeProvider.theme.outline
                text: section.model.workflowFooter
            }
        }
    }
}
