import QtQuick
import QtQuick.Controls
import Parvel.App

// "Edit person": one group-chat member's name, avatar, back-end and model,
// prompt, colour, voices and tool use. Every change is handed on at once.
Popup {
    id: sheet
    objectName: "groupParticipantEditorSheet"
    property GroupChatSetupModel setupModel: null
    property SettingsProvider settingsProvider: null
    readonly property GroupParticipantEditorModel model: editorModel
    readonly property var t: AppLocalizations.texts
    // A running chat's participant; the ask bar stores the edit when the sheet closes.
    property GroupAskBarModel askBar: null
    function openFor(index) {
        editorModel.openFor(index)
        nameField.text = editorModel.displayName
        open()
    }
    function openForParticipant(bar, participantId) {
        if (!bar.editParticipant(editorModel, participantId)) return
        sheet.askBar = bar
        nameField.text = editorModel.displayName
        open()
    }
    onClosed: {
        if (!sheet.askBar) return
        sheet.askBar.storeEdited(editorModel)
        sheet.askBar = null
    }
    GroupParticipantEditorModel {
        id: editorModel
        objectName: "groupParticipantEditorModel"
        setupModel: sheet.setupModel
        settingsProvider: sheet.settingsProvider
        onMessage: function(text) { GlassToast.show("info", text) }
        onCloudVoicesReady: function(provider, rows) {
            voiceSheet.showRows(provider === "grok" ? (sheet.t.personaGrokVoiceLabel ?? "") : (sheet.t.personaElevenLabsVoiceLabel ?? ""),
                                provider, rows.map(function(row) {
                                    return { id: row.id, title: row.name, subtitle: row.subtitle,
                                             icon: "record_voice_over", enabled: true, checked: row.checked }
                                }))
        }
    }
    GroupModelPickerSheet {
        id: modelPicker
        settingsProvider: sheet.settingsProvider
        onChosen: function(providerKind, modelId, cloudProviderId) {
            editorModel.setProviderModel(providerKind, modelId, cloudProviderId)
        }
    }
    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(480, (parent ? parent.width : 480) - 24)
    height: Math.min(body.implicitHeight + 32, (parent ? parent.height : 700) - 48)
    x: ((parent ? parent.width : width) - width) / 2
    y: ((parent ? parent.height : height) - height) / 2
    padding: 16
    background: Rectangle {
        radius: 20
        color: ThemeProvider.theme.surfaceContainerHigh
        border.width: 1
        border.color: ThemeProvider.theme.outlineVariant
    }
    contentItem: Flickable {
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: body
            width: parent.width
            spacing: 6
            Text {
                text: sheet.t.groupChatEditPerson ?? ""
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleMedium
                font.bold: true
                color: ThemeProvider.theme.onSurface
            }
            Row {
                width: parent.width
                spacing: 12
                Rectangle {
                    id: avatar
                    objectName: "participantAvatar"
                    width: 56; height: 56; radius: 28
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property color accent: editorModel.hasColor ? editorModel.color : ThemeProvider.theme.primary
                    color: Qt.rgba(accent.r, accent.g, accent.b, 0.2)
                    clip: true
                    Image {
                        anchors.fill: parent
                        visible: editorModel.avatarSource.length > 0
                        source: editorModel.avatarSource
                        fillMode: Image.PreserveAspectCrop
                        cache: false
                        asynchronous: true
                    }
                    AppIcon {
                        anchors.centerIn: parent
                        visible: editorModel.avatarSource.length === 0
                        name: "add_a_photo"
                        size: 24
                        color: avatar.accent
                    }
                    TapHandler { onTapped: avatarPicker.open() }
                    KeyTap { onActivated: avatarPicker.open() }
                }
                PersonaTextField {
                    id: nameField
                    width: parent.width - avatar.width - 12
                    label: sheet.t.displayNameLabel ?? ""
                    onEdited: function(text) { editorModel.displayName = text }
                }
            }
            GlassSettingsRow {
                id: providerRow
                objectName: "participantProviderRow"
                width: parent.width
                icon: "dns"
                title: sheet.t.groupChatProviderAndModel ?? ""
                subtitle: editorModel.providerModelSubtitle
                chevron: true
                onClicked: modelPicker.openPicker(editorModel.cloudProviderId, editorModel.providerKind, editorModel.modelId)
            }
            GlassSettingsRow {
                objectName: "participantPromptRow"
                width: parent.width
                icon: "description"
                title: sheet.t.systemPromptLabel ?? ""
                subtitle: editorModel.promptSubtitle
                chevron: true
                onClicked: { promptArea.text = editorModel.promptText; promptDialog.open() }
            }
            GlassSettingsRow {
                objectName: "participantColorRow"
                width: parent.width
                icon: "palette"
                title: sheet.t.accentColorLabel ?? ""
                subtitle: " "
                chevron: true
                onClicked: colorDialog.open()
                Rectangle {
                    anchors.right: parent.right
                    anchors.rightMargin: 44
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16; height: 16; radius: 8
                    color: editorModel.hasColor ? editorModel.color : ThemeProvider.theme.primary
                }
            }
            GlassSettingsRow {
                objectName: "participantKokoroRow"
                width: parent.width
                icon: "record_voice_over"
                title: sheet.t.personaKokoroVoiceLabel ?? ""
                subtitle: editorModel.kokoroSubtitle
                expand: true
                onClicked: {
                    const rows = [{ id: -1, title: sheet.t.personaKokoroVoiceGlobal ?? "", subtitle: "",
                                    icon: "settings_voice", enabled: true, checked: editorModel.kokoroSpeakerId < 0 }]
                    for (const s of editorModel.kokoroSpeakers)
                        rows.push({ id: s.id, title: s.name, subtitle: s.code, icon: "face", enabled: true,
                                    iconColor: s.gender === "female" ? AppPalette.materialPink : AppPalette.materialBlue,
                                    checked: s.id === editorModel.kokoroSpeakerId })
                    voiceSheet.showRows(sheet.t.personaKokoroVoiceLabel ?? "", "speaker", rows)
                }
            }
            GlassSettingsRow {
                objectName: "participantElevenLabsRow"
                visible: editorModel.showElevenLabs
                width: parent.width
                icon: "equalizer"
                title: sheet.t.personaElevenLabsVoiceLabel ?? ""
                subtitle: editorModel.elevenLabsSubtitle
                expand: true
                onClicked: editorModel.loadCloudVoices("elevenlabs")
            }
            GlassSettingsRow {
                objectName: "participantGrokRow"
                visible: editorModel.showGrok
                width: parent.width
                icon: "auto_awesome"
                title: sheet.t.personaGrokVoiceLabel ?? ""
                subtitle: editorModel.grokSubtitle
                expand: true
                onClicked: editorModel.loadCloudVoices("grok")
            }
            PersonaSwitchRow {
                objectName: "participantToolUse"
                width: parent.width
                title: sheet.t.toolCalling ?? ""
                checked: editorModel.enableToolUse
                onToggled: function(on) { editorModel.enableToolUse = on }
            }
            PersonaPillButton {
                objectName: "participantDone"
                anchors.right: parent.right
                text: sheet.t.done ?? ""
                onClicked: sheet.close()
            }
        }
    }

    PersonaVoiceSheet {
        id: voiceSheet
        onChosen: function(kind, id) {
            if (kind === "speaker") editorModel.chooseKokoroSpeaker(id)
            else editorModel.chooseCloudVoice(kind, id)
        }
    }
    AppFileDialog {
        id: avatarPicker
        nameFilters: ["Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"]
        onAccepted: editorModel.takePickedAvatar(selectedFile)
    }
    Popup {
        id: promptDialog
        parent: Overlay.overlay
        modal: true
        anchors.centerIn: parent
        width: Math.min(460, (parent ? parent.width : 460) - 32)
        padding: 16
        background: Rectangle { radius: 16; color: ThemeProvider.theme.surfaceContainerHigh }
        contentItem: Column {
            spacing: 10
            Text {
                text: sheet.t.systemPromptLabel ?? ""
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleSmall
                font.bold: true
                color: ThemeProvider.theme.onSurface
            }
            TextArea {
                id: promptArea
                width: parent.width
                height: Math.max(90, Math.min(implicitHeight, 200))
                wrapMode: TextArea.Wrap
                placeholderText: sheet.t.systemPromptEditorHint ?? ""
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                PersonaTextButton { text: sheet.t.cancel ?? "Cancel"; onClicked: promptDialog.close() }
                PersonaTextButton {
                    text: sheet.t.save ?? "Save"
                    onClicked: { editorModel.setPrompt(promptArea.text); promptDialog.close() }
                }
            }
        }
    }
    Popup {
        id: colorDialog
        parent: Overlay.overlay
        modal: true
        anchors.centerIn: parent
        padding: 16
        background: Rectangle { radius: 16; color: ThemeProvider.theme.surfaceContainerHigh }
        contentItem: Column {
            spacing: 12
            Text {
                text: sheet.t.pickColor ?? ""
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleSmall
                font.bold: true
                color: ThemeProvider.theme.onSurface
            }
            Grid {
                columns: 5
                spacing: 10
                Repeater {
                    model: editorModel.swatches
                    delegate: Rectangle {
                        required property var modelData
                        width: 36; height: 36; radius: 18
                        color: modelData
                        TapHandler { onTapped: { editorModel.setColor(modelData); colorDialog.close() } }
                        KeyTap { onActivated: { editorModel.setColor(modelData); colorDialog.close() } }
                    }
                }
            }
        }
    }
}
