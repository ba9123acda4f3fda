import QtQuick
import QtQuick.Controls
import Parvel.App

// "Chat Settings": the open chat's own model, persona, switches and sampling.
// Opened for one conversation; Save writes only what changed into that chat.
ChatSettingsFrame {
    id: dialog
    property QtObject chatProvider: null
    property QtObject settingsProvider: null
    readonly property chatSettingsView v: settings.view
    // The sentence to show after a save, and whether it was stored.
    signal done(bool saved, string message)

    function openForCurrent() {
        settings.open("")
        if (settings.opened) open()
    }

    title: t.chatSettingsTitle ?? ""
    subtitle: t.overrideGlobalSettings ?? ""
    icon: "tune"
    showReset: true
    maxWidth: 560
    heightFraction: 0.9
    onResetRequested: settings.resetAll()
    onSaveRequested: { dialog.saving = true; settings.save() }

    ChatSettingsDialogModel {
        id: settings
        chatProvider: dialog.chatProvider
        settingsProvider: dialog.settingsProvider
        onFinished: function(saved, message) {
            dialog.saving = false
            dialog.done(saved, message)
            if (saved) dialog.close()
        }
    }

    OverrideSection {
        visible: dialog.v.showModelSection
        title: dialog.t.model ?? ""
        subtitle: dialog.v.globalModel
        on: dialog.v.overrideModel
        onToggled: function(on) { settings.setOverride("model", on) }
        ChatSettingsModelPicker { view: dialog.v; dialogModel: settings }
    }
    OverrideSection {
        title: dialog.v.isGroupChat ? "Group Chat Scenario" : (dialog.t.systemPromptOverride ?? "")
        subtitle: dialog.v.globalPrompt
        on: dialog.v.overrideSystemPrompt
        onToggled: function(on) { settings.setOverride("systemPrompt", on) }
        ChatSettingsPersonaPicker { visible: !dialog.v.isGroupChat; view: dialog.v; dialogModel: settings }
        Column {
            visible: dialog.v.isGroupChat
            width: parent.width
            spacing: 8
            TextField {
                width: parent.width
                text: dialog.v.userName
                placeholderText: "How AIs should address you"
                onTextChanged: if (text !== dialog.v.userName) settings.setUserName(text)
            }
            TextArea {
                width: parent.width
                height: Math.max(implicitHeight, 72)
                text: dialog.v.promptText
                placeholderText: "Enter chat scenario (affects all participants)"
                wrapMode: TextEdit.Wrap
                onTextChanged: if (text !== dialog.v.promptText) settings.setPromptText(text)
            }
        }
    }
    SwitchBox {
        visible: dialog.v.showWebSearch
        title: dialog.t.webSearchChat ?? ""
        subtitle: dialog.v.webSearchSubtitle
        checked: dialog.v.enableWebSearch
        highlighted: !dialog.v.enableWebSearch
        onToggled: function(on) { settings.setWebSearchEnabled(on) }
    }
    SwitchBox {
        visible: dialog.v.showReasoning
        title: dialog.t.reasoningMode ?? ""
        subtitle: dialog.v.reasoningSubtitle
        checked: dialog.v.reasoningEnabled
        highlighted: dialog.v.reasoningDiffers
        switchEnabled: dialog.v.reasoningCanControl
        onToggled: function(on) { settings.setReasoningEnabled(on) }
    }
    ChatSettingsSampling { visible: dialog.v.showSampling; view: dialog.v; dialogModel: settings }
    OverrideSection {
        title: dialog.t.toolCallingLabel ?? ""
        subtitle: dialog.v.toolGlobalLine
        on: dialog.v.overrideToolUse
        onToggled: function(on) { settings.setOverride("toolUse", on) }
        SwitchBox {
            title: dialog.v.toolTitle
            subtitle: dialog.v.toolSubtitle
            checked: dialog.v.enableToolUse
            switchEnabled: dialog.v.overrideToolUse && dialog.v.toolsSupported
            onToggled: function(on) { settings.setToolUseEnabled(on) }
        }
    }
    OverrideSection {
        visible: dialog.v.showMemory
        title: dialog.t.disableMemory ?? ""
        subtitle: dialog.v.memorySubtitle
        on: dialog.v.overrideMemory
        onToggled: function(on) { settings.setOverride("memory", on) }
        Text {
            width: parent.width
            text: "Memory is disabled for this chat. The AI won't see your saved memory items."
            wrapMode: Text.Wrap
            font.pixelSize: ThemeProvider.theme.bodySmall + 1
            color: ThemeProvider.theme.onSurfaceVariant
        }
    }
    ChatSettingsGroupBlock { visible: dialog.v.isGroupChat; view: dialog.v; dialogModel: settings }
}
