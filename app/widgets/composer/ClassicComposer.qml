import QtQuick
import QtQuick.Controls
import Parvel.App

// The classic layout: the tool bars, the staged images and documents, then
// the field with the attach and send buttons.
Column {
    id: classic
    property ComposerModel state: null
    property ComposerDictation dictation: null
    signal attachRequested()
    signal stopRequested()
    spacing: 8

    ComposerToolBars { width: classic.width; state: classic.state }
    ComposerImageStrip { width: classic.width; state: classic.state; tileSize: 80 }
    ComposerFileStrip { width: classic.width; state: classic.state }

    Rectangle {
        width: classic.width
        height: Math.max(56, field.implicitHeight + 16)
        radius: 20
        color: ThemeProvider.theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.85)
        border.width: 1
        border.color: ThemeProvider.theme.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.10)

        ComposerField {
            id: field
            anchors.left: parent.left
            anchors.right: attach.left
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 14
            anchors.rightMargin: 6
            state: classic.state
        }
        Item {
            id: attach
            objectName: "composerAttachButton"
            readonly property bool collapsed: classic.state !== null && classic.state.text.length > 0
                                              && !classic.state.accessoriesRevealed
            readonly property bool usable: collapsed || (classic.state !== null && !classic.state.generating)
            width: 36; height: 36
            anchors.right: micButton.left
            anchors.rightMargin: 4
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            opacity: usable ? 1 : 0.4
            AppIcon {
                anchors.centerIn: parent
                name: attach.collapsed ? "add" : "attach_file"
                size: 22
                color: ThemeProvider.theme.onSurfaceVariant
            }
            Rectangle {
                visible: classic.state !== null && classic.state.attachmentCount > 0
                width: 16; height: 16; radius: 8
                anchors.top: parent.top
                anchors.right: parent.right
                color: ThemeProvider.theme.primary
                Text {
                    anchors.centerIn: parent
                    text: classic.state ? classic.state.attachmentCount : ""
                    font.pixelSize: ThemeProvider.theme.labelSmall - 1
                    color: ThemeProvider.theme.onPrimary
                }
            }
            ToolTipArea { text: AppLocalizations.texts.attachFilesTooltip ?? "Attach files" }
            TapHandler {
                enabled: attach.usable
                onTapped: attach.collapsed ? classic.state.revealAccessories() : classic.attachRequested()
            }
            KeyTap {
                enabled: attach.usable
                onActivated: attach.collapsed ? classic.state.revealAccessories() : classic.attachRequested()
            }
        }
        Rectangle {
            id: micButton
            objectName: "composerMicButton"
            readonly property bool listening: classic.dictation !== null && classic.dictation.listening
            visible: classic.dictation !== null
            width: visible ? 36 : 0; height: 36; radius: 18
            anchors.right: sendButton.left
            anchors.rightMargin: 4
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            color: listening ? Qt.rgba(ThemeProvider.theme.error.r, ThemeProvider.theme.error.g, ThemeProvider.theme.error.b, 0.18)
                             : "transparent"
            opacity: classic.dictation !== null && classic.dictation.starting ? 0.5 : 1
            AppIcon {
                anchors.centerIn: parent
                name: micButton.listening ? "stop_circle" : "mic"
                size: 22
                color: micButton.listening ? ThemeProvider.theme.error : ThemeProvider.theme.onSurfaceVariant
            }
            ToolTipArea { text: AppLocalizations.texts.voiceInput ?? "Voice input" }
            TapHandler { onTapped: classic.dictation.toggle() }
            KeyTap { onActivated: classic.dictation.toggle() }
        }
        Rectangle {
            id: sendButton
            objectName: "composerSendButton"
            readonly property bool generating: classic.state !== null && classic.state.generating
            readonly property bool sendable: classic.state !== null && classic.state.hasSendableContent
            width: 40; height: 40; radius: 20
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            color: generating || sendable ? ThemeProvider.theme.primary
                 : Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.12)
            AppIcon {
                anchors.centerIn: parent
                name: sendButton.generating ? "stop" : "send"
                size: 20
                color: sendButton.generating ? Qt.rgba(0, 0, 0, 0.88)
                     : sendButton.sendable ? ThemeProvider.theme.onPrimary : ThemeProvider.theme.onSurfaceVariant
            }
            TapHandler {
                enabled: sendButton.generating || sendButton.sendable
                onTapped: sendButton.generating ? classic.stopRequested() : classic.state.send()
            }
            KeyTap {
                enabled: sendButton.generating || sendButton.sendable
                onActivated: sendButton.generating ? classic.stopRequested() : classic.state.send()
            }
        }
    }
}
