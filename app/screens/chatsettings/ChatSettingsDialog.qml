import QtQuick
import QtQuick.Controls
import Parvel.App

// "Chat Settings": the open chat's own model, persona, switches and sampling.
// Opened for one conversation; Save writes only what changed into that chat.
ChatSettingsFrame {
    id: dialog
    property QtObject chatProvider: null
    property QtObject settingsProvider: null
    readonly property var v: settings.view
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
        visible: dialog.v.showModelSection ?? false
        title: dialog.t.model ?? ""
        subtitle: dialog.v.globalModel ?? ""
        on: dialog.v.overrideModel ?? false
        onToggled: function(on) { settings.setOverride("model", on) }
        ChatSettingsModelPicker { view: dialog.v; dialogModel: settings }
    }
    OverrideSection {
        title: (dialog.v.isGroupChat ?? false) ? "Group Chat Scenario" : (dialog.t.systemPromptOverride ?? "")
        subtitle: dialog.v.globalPrompt ?? ""
        on: dialog.v.overrideSystemPrompt ?? false
        onToggled: function(on) { settings.setOverride("systemPrompt", on) }
        ChatSettingsPersonaPicker { visible: !(dialog.v.isGroupChat ?? false); view: dialog.v; dialogModel: settings }
        Column {
            visible: dialog.v.isGroupChat ?? false
            width: parent.width
            spacing: 8
            TextField {
                width: parent.width
                text: dialog.v.userName ?? ""
                placeholderText: "How AIs should address you"
                onTextChanged: if (text !== (dialog.v.userName ?? "")) settings.setUserName(text)
            }
            TextArea {
                width: parent.width
                height: Math.max(implicitHeight, 72)
                text: dialog.v.promptText ?? ""
                placeholderText: "Enter chat scenario (affects all participants)"
                wrapMode: TextEdit.Wrap
                onTextChanged: if (text !== (dialog.v.promptText ?? "")) settings.setPromptText(text)
            }
        }
    }
    SwitchBox {
        visible: dialog.v.showWebSearch ?? false
        title: dialog.t.webSearchChat ?? ""
        subtitle: dialog.v.webSearchSubtitle ?? ""
        checked: dialog.v.enableWebSearch ?? true
        highlighted: !(dialog.v.enableWebSearch ?? true)
        onToggled: function(on) { settings.setWebSearchEnabled(on) }
    }
    SwitchBox {
        visible: dialog.v.showReasoning ?? false
        title: dialog.t.reasoningMode ?? ""
        subtitle: dialog.v.reasoningSubtitle ?? ""
        checked: dialog.v.reasoningEnabled ?? false
        highlighted: dialog.v.reasoningDiffers ?? false
        switchEnabled: dialog.v.reasoningCanControl ?? false
        onToggled: function(on) { settings.setReasoningEnabled(on) }
    }
    ChatSettingsSampling { visible: dialog.v.showSampling ?? false; view: dialog.v; dialogModel: settings }
    OverrideSection {
        title: dialog.t.toolCallingLabel ?? ""
        subtitle: dialog.v.toolGlobalLine ?? ""
        on: dialog.v.overrideToolUse ?? false
        onToggled: function(on) { settings.setOverride("toolUse", on) }
        SwitchBox {
            title: dialog.v.toolTitle ?? ""
            subtitle: dialog.v.toolSubtitle ?? ""
            checked: dialog.v.enableToolUse ?? false
            switchEnabled: (dialog.v.overrideToolUse ?? false) && (dialog.v.toolsSupported ?? false)
            onToggled: function(on) { settings.setToolUseEnabled(on) }
        }
    }
    OverrideSection {
        visible: dialog.v.showMemory ?? false
        title: dialog.t.disableMemory ?? ""
        subtitle: dialog.v.memorySubtitle ?? ""
        on: dialog.v.overrideMemory ?? false
        onToggled: function(on) { settings.setOverride("memory", on) }
        Text {
            width: parent.width
            text: "Memory is disabled for this chat. The AI won't see your saved memory items."
            wrapMode: Text.Wrap
            font.pixelSize: ThemeProvider.theme.bodySmall + 1
            color: ThemeProvider.theme.onSurfaceVariant
        }
    }
    ChatSettingsGroupBlock { visible: dialog.v.isGroupChat ?? false; view: dialog.v; dialogModel: settings }
}
