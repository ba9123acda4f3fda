import QtQuick
import QtQuick.Controls
import Parvel.App

// A guide to the voice commands, sample shortcuts and URL templates of the
// shortcut actions. No navigation of this desktop build opens it.
GlassSettingsScaffold {
    id: screen
    embedded: true
    title: "Siri & Shortcuts"

    SiriShortcutsModel {
        id: siri
        onToast: (text) => GlassToast.show("info", text)
    }

    component SectionLabel: Text {
        color: ThemeProvider.theme.onSurface
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.titleSmall + 1
        font.weight: Font.Bold
    }
    component Note: Text {
        wrapMode: Text.Wrap
        color: ThemeProvider.theme.onSurfaceVariant
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
    }
    component Mono: TextEdit {
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.WrapAnywhere
        color: ThemeProvider.theme.onSurface
        font.family: "monospace"
        font.pixelSize: ThemeProvider.theme.bodySmall + 1
    }

    Flickable {
        id: list
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        clip: true
        DesktopSettingsForm {
            y: 20
            width: list.width
            implicitHeight: column.implicitHeight
            Column {
                id: column
                x: 16
                width: parent.width - 32
                spacing: 12

                Note { width: parent.width; text: "Use Siri and Shortcuts.app with Parvel — voice search, chat, and automations." }

                SectionLabel { text: "Voice commands" }
                GlassSettingsCard {
                    width: parent.width
                    height: voiceText.implicitHeight + 32
                    Note {
                        id: voiceText
                        x: 16; y: 16
                        width: parent.width - 32
                        text: "Say “Hey Siri, ask Parvel”. Siri asks what to send, then speaks the model’s answer. LM Studio on the LAN or a cloud API can reply without opening the app. On-device models open Parvel briefly; Siri still reads the reply."
                    }
                }

                GlassSettingsCard {
                    width: parent.width
                    height: guide.implicitHeight + 32
                    Column {
                        id: guide
                        x: 16; y: 16
                        width: parent.width - 32
                        spacing: 8
                        Row {
                            spacing: 10
                            AppIcon { name: "travel_explore"; size: 22; color: ThemeProvider.theme.primary }
                            SectionLabel { text: "Search the web by voice" }
                        }
                        Note {
                            width: parent.width
                            text: "Siri takes your search request, Parvel uses your active provider (LM Studio, a cloud provider and so on), runs a real web search through the built-in search service or SearXNG, and reads the answer in your voice."
                        }
                        SectionLabel { text: "Before you start" }
                        Note { width: parent.width; text: "• Turn on Web Search under Settings → Tools." }
                        Note { width: parent.width; text: "• For local models: a SearXNG URL plus a tool-capable model." }
                        Note { width: parent.width; text: "• For a cloud provider: pick it under Settings → Server." }
                        SectionLabel { text: "Build in Shortcuts.app" }
                        Repeater {
                            model: ["Open Shortcuts.app → tap +.", "Add Dictate Text, then Search with Parvel.",
                                    "Set Query to the dictated text. Leave Speak answer aloud on.",
                                    "Name it “Search with Parvel” and run once.", "Say: “Hey Siri, search with Parvel”."]
                            Note { required property string modelData; width: guide.width; text: "• " + modelData }
                        }
                        Mono { width: parent.width; text: siri.searchTemplate }
                        Row {
                            spacing: 8
                            Button { text: "Step-by-step guide"; flat: true; onClicked: siri.openExternal(siri.samplePage("search-web")) }
                            Button { text: "Web docs"; flat: true; onClicked: siri.openExternal(siri.docsPage("siri-search")) }
                            Button { text: "Copy URL"; flat: true; onClicked: siri.copy(siri.searchTemplate) }
                        }
                    }
                }

                SectionLabel { text: "Sample Shortcuts" }
                GlassSettingsCard {
                    width: parent.width
                    height: sampleColumn.implicitHeight + 16
                    Column {
                        id: sampleColumn
                        y: 8
                        width: parent.width
                        Repeater {
                            model: siri.samples
                            DesktopPreferenceRow {
                                required property var modelData
                                icon: modelData.icon
                                title: modelData.title
                                subtitle: modelData.subtitle
                                tappable: true
                                onTapped: siri.openExternal(modelData.url)
                                AppIcon { name: "open_in_new"; size: 18; color: ThemeProvider.theme.onSurfaceVariant }
                            }
                        }
                    }
                }

                SectionLabel { text: "Build your own" }
                Note { width: parent.width; text: "Open Shortcuts.app → \"+\" → search \"Parvel\" — drag any of these actions into your Shortcut:" }
                Flow {
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: siri.intents
                        Rectangle {
                            required property var modelData
                            radius: 14
                            height: 28
                            width: chipRow.implicitWidth + 20
                            color: ThemeProvider.theme.surfaceContainerHigh
                            Row {
                                id: chipRow
                                x: 10
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 6
                                AppIcon { name: modelData.icon; size: 16; color: ThemeProvider.theme.primary }
                                Note { text: modelData.label }
                            }
                        }
                    }
                }

                SectionLabel { text: "URL scheme" }
                Note { width: parent.width; text: "In any Shortcut, add an \"Open URLs\" action with one of these templates. The result is copied to the clipboard so the next step can use \"Get Clipboard\"." }
                Repeater {
                    model: siri.urlSchemes
                    Rectangle {
                        required property var modelData
                        width: column.width
                        height: box.implicitHeight + 24
                        radius: 12
                        color: ThemeProvider.theme.surfaceContainerHigh
                        Column {
                            id: box
                            x: 12; y: 12
                            width: parent.width - 24
                            spacing: 4
                            Item {
                                width: parent.width
                                height: Math.max(pathText.implicitHeight, copyButton.implicitHeight)
                                Text {
                                    id: pathText
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData.path
                                    color: ThemeProvider.theme.onSurface
                                    font.family: "monospace"
                                    font.weight: Font.Bold
                                    font.pixelSize: ThemeProvider.theme.bodyMedium
                                }
                                ToolButton {
                                    id: copyButton
                                    anchors.right: parent.right
                                    ToolTip.visible: hovered
                                    ToolTip.text: "Copy template"
                                    contentItem: AppIcon { name: "content_copy"; size: 16; color: ThemeProvider.theme.onSurfaceVariant }
                                    onClicked: siri.copy(modelData.template)
                                }
                            }
                            Mono { width: parent.width; text: modelData.template }
                            Note { width: parent.width; text: modelData.description }
                        }
                    }
                }

                Row {
                    spacing: 10
                    Button { text: "Full Shortcuts documentation"; highlighted: true; onClicked: siri.openExternal(siri.docsPage("shortcuts")) }
                    Button { text: "Open Shortcuts app"; flat: true; onClicked: siri.openExternal("shortcuts://") }
                }
            }
        }
    }
}
