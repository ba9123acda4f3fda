import QtQuick
import QtQuick.Controls
import Parvel.App

// The desktop layout: a card with a glowing outline holding the text field
// above one row of action chips, the context ring and the round button.
Column {
    id: desktop
    property ComposerModel state: null
    property ComposerDictation dictation: null
    readonly property bool dark: ThemeProvider.theme.dark
    signal attachRequested()
    signal stopRequested()
    spacing: 8

    ComposerToolBars {
        width: desktop.width
        visible: desktop.state !== null && desktop.state.barsExpanded
        state: desktop.state
        includeMcpBar: false
    }
    ComposerImageStrip {
        width: desktop.width
        state: desktop.state
        tileSize: 72
    }

    Rectangle {
        id: card
        width: desktop.width
        height: cardContent.implicitHeight + 24
        radius: 20
        color: desktop.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.85)

        Column {
            id: cardContent
            x: 14
            y: 12
            width: card.width - 28
            spacing: 8
            Row {
                width: parent.width
                spacing: 8
                AppIcon { name: "auto_awesome"; size: 18; color: ThemeProvider.theme.primary; y: 4 }
                ComposerField {
                    id: desktopField
                    width: parent.width - 26
                    state: desktop.state
                    minLines: 2
                    maxLines: 6
                    fontSize: ThemeProvider.theme.bodyMedium + 1
                }
            }
            Row {
                width: parent.width
                spacing: 8
                ListView {
                    id: chipLine
                    width: parent.width - ring.width - round.width - 16
                    height: 40
                    orientation: ListView.Horizontal
                    spacing: 8
                    clip: true
                    model: desktop.state ? desktop.fixedChips().concat(desktop.state.desktopChips) : []
                    delegate: ComposerChip {
                        required property var modelData
                        y: 5
                        icon: modelData.icon
                        label: modelData.label
                        active: modelData.active
                        iconOnly: modelData.iconOnly
                        enabledChip: modelData.enabled
                        tooltip: modelData.tooltip
                        onTapped: desktop.chipTapped(modelData.id)
                    }
                }
                ContextRingButton {
                    id: ring
                    fraction: desktop.state ? desktop.state.contextFraction : 0
                    expanded: desktop.state !== null && desktop.state.barsExpanded
                    tooltip: desktop.state ? desktop.state.contextTooltip : ""
                    onTapped: desktop.state.toggleBarsExpanded()
                }
                Rectangle {
                    id: round
                    objectName: "composerSendButton"
                    readonly property bool generating: desktop.state !== null && desktop.state.generating
                    readonly property bool sendable: desktop.state !== null && desktop.state.hasSendableContent
                    readonly property bool listening: desktop.dictation !== null && desktop.dictation.listening
                    // Stop, the microphone (only while nothing is to be sent) or send.
                    readonly property var look: ComposerRoundButton.look(generating, sendable, listening, desktop.dictation !== null)
                    readonly property string iconName: look.icon
                    width: 40; height: 40; radius: 20
                    color: look.danger ? ThemeProvider.theme.error
                         : Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.85)
                    opacity: generating || sendable || look.action === "toggleDictation" ? 1 : 0.5
                    AppIcon {
                        anchors.centerIn: parent
                        name: round.look.icon
                        size: 20
                        color: Qt.rgba(0, 0, 0, 0.88)
                    }
                    TapHandler {
                        onTapped: {
                            if (round.look.action === "stop") desktop.stopRequested()
                            else if (round.look.action === "toggleDictation") desktop.dictation.toggle()
                            else desktop.state.send()
                        }
                    }
                    KeyTap {
                        onActivated: {
                            if (round.look.action === "stop") desktop.stopRequested()
                            else if (round.look.action === "toggleDictation") desktop.dictation.toggle()
                            else desktop.state.send()
                        }
                    }
                }
            }
        }
        ComposerShineBorder { anchors.fill: parent }
    }

    // Attach, Paste and (near a full context) Compact lead the chip row.
    function fixedChips() {
        var generating = state.generating
        var chips = [
            { id: "attach", label: AppLocalizations.texts.starterAttach, icon: "attach_file", active: false, iconOnly: true, enabled: !generating, tooltip: AppLocalizations.texts.starterAttach },
            { id: "paste", label: AppLocalizations.texts.composerPaste, icon: "content_paste", active: false, iconOnly: true, enabled: !generating, tooltip: AppLocalizations.texts.composerPaste }
        ]
        if (state.showCompact) {
            var label = state.compacting ? (AppLocalizations.texts.compactingChat ?? "Compacting…")
                                         : (AppLocalizations.texts.compactChat ?? "Compact")
            chips.push({ id: "compact", label: label, icon: "compress", active: true, iconOnly: false,
                         enabled: !generating && !state.compacting, tooltip: label })
        }
        return chips
    }
    function chipTapped(id) {
        if (id === "attach") desktop.attachRequested()
        else if (id === "paste") desktop.state.pasteAt(desktopField.field.selectionStart, desktopField.field.selectionEnd)
        else if (id === "compact") desktop.state.compact()
        else desktop.state.toggleTool(id)
    }
}
