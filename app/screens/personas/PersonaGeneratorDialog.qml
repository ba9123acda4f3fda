import QtQuick
import QtQuick.Controls
import Parvel.App

// The persona generator: a sentence (or a surprise) in, a persona draft with
// its avatar out, then saved with the options dialog. `created` carries the
// new persona's id; closing without saving sends nothing.
Popup {
    id: dialog
    property SettingsProvider settingsProvider: null
    signal created(string personaId)
    readonly property var t: AppLocalizations.texts
    readonly property bool dark: ThemeProvider.theme.dark
    readonly property color primary: ThemeProvider.theme.primary

    PersonaGeneratorModel {
        id: generator
        settingsProvider: dialog.settingsProvider
        onSaved: function(personaId) {
            saveOptions.close()
            dialog.close()
            dialog.created(personaId)
        }
        onMessage: function(text) { GlassToast.show("error", text) }
    }

    modal: true
    dim: true
    focus: true
    padding: 22
    closePolicy: Popup.NoAutoClose
    width: Math.min(440, (parent ? parent.width : 440) - 44)
    height: Math.min(implicitHeight, (parent ? parent.height : 800) * 0.86)
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)
    onOpened: field.forceActiveFocus()

    enter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 280; easing.type: Easing.OutCubic }
            NumberAnimation { property: "scale"; from: 0.94; to: 1; duration: 280; easing.type: Easing.OutCubic }
        }
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }
    background: Item {
        GlassBlur { anchors.fill: parent; radius: 28; strength: 28 }
        Rectangle {
            anchors.fill: parent
            radius: 28
            readonly property color surface: ThemeProvider.theme.surface
            color: Qt.rgba(surface.r, surface.g, surface.b, dialog.dark ? 0.92 : 0.96)
            border.width: 1
            border.color: Qt.rgba(ThemeProvider.theme.outline.r, ThemeProvider.theme.outline.g, ThemeProvider.theme.outline.b, 0.14)
        }
    }

    contentItem: Flickable {
        implicitHeight: body.implicitHeight
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: body
            width: parent.width
            spacing: 14

            // Header: badge, title, close.
            Row {
                width: parent.width
                spacing: 12
                Rectangle {
                    width: 42; height: 42; radius: 21
                    color: Qt.rgba(ThemeProvider.theme.primaryContainer.r, ThemeProvider.theme.primaryContainer.g,
                                   ThemeProvider.theme.primaryContainer.b, 0.6)
                    AppIcon { anchors.centerIn: parent; name: "auto_awesome"; size: 22; color: dialog.primary }
                }
                Text {
                    width: parent.width - 42 - 32 - 24
                    anchors.verticalCenter: parent.verticalCenter
                    text: dialog.t.promptPersonaGenerator ?? ""
                    elide: Text.ElideRight
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.titleMedium
                    font.bold: true
                    color: ThemeProvider.theme.onSurface
                }
                Item {
                    objectName: "generatorClose"
                    width: 32; height: 32
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: !generator.busy
                    opacity: enabled ? 1 : 0.4
                    AppIcon { anchors.centerIn: parent; name: "close"; size: 20; color: ThemeProvider.theme.onSurfaceVariant }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    TapHandler { onTapped: dialog.close() }
                    KeyTap { onActivated: dialog.close() }
                    ToolTipArea { text: dialog.t.close ?? "" }
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Describe who you want to chat with. Your loaded AI writes the prompt and picks a matching avatar."
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                color: ThemeProvider.theme.onSurfaceVariant
            }
            TextArea {
                id: field
                objectName: "generatorDescription"
                width: parent.width
                enabled: !generator.busy
                text: generator.description
                onTextChanged: if (text !== generator.description) generator.description = text
                placeholderText: "e.g. a witty pirate captain who teaches history"
                wrapMode: TextEdit.Wrap
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                color: ThemeProvider.theme.onSurface
                leftPadding: 14; rightPadding: 14; topPadding: 12; bottomPadding: 12
                // Two to four lines tall.
                height: Math.max(2 * 20 + 24, Math.min(implicitHeight, 4 * 20 + 24))
                Keys.onReturnPressed: function(event) {
                    if (event.modifiers & Qt.ShiftModifier) { event.accepted = false; return }
                    generator.generate()
                }
                background: Rectangle {
                    radius: 16
                    color: Qt.rgba(ThemeProvider.theme.surfaceContainerHighest.r, ThemeProvider.theme.surfaceContainerHighest.g,
                                   ThemeProvider.theme.surfaceContainerHighest.b, dialog.dark ? 0.45 : 0.55)
                    border.width: field.activeFocus ? 1.5 : 1
                    border.color: field.activeFocus ? dialog.primary
                                  : Qt.rgba(ThemeProvider.theme.outline.r, ThemeProvider.theme.outline.g, ThemeProvider.theme.outline.b, 0.18)
                }
            }
            // The active model, and the thinking switch for reasoning models.
            Item {
                width: parent.width
                height: Math.max(modelName.implicitHeight, thinkingSwitch.visible ? thinkingSwitch.height : 0)
                Row {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - (thinkingSwitch.visible ? thinkingSwitch.width + 12 : 0)
                    spacing: 6
                    AppIcon { name: "memory"; size: 16; color: ThemeProvider.theme.onSurfaceVariant; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        id: modelName
                        width: parent.width - 22
                        text: generator.modelDisplayName
                        elide: Text.ElideRight
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodySmall
                        color: ThemeProvider.theme.onSurfaceVariant
                    }
                }
                Row {
                    id: thinkingSwitch
                    objectName: "generatorThinking"
                    visible: generator.showThinkingSwitch
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: dialog.t.thinking ?? ""
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.labelSmall
                        color: ThemeProvider.theme.onSurfaceVariant
                    }
                    Switch {
                        enabled: !generator.busy
                        checked: generator.thinking
                        onToggled: generator.thinking = checked
                        scale: 0.8
                    }
                }
            }
            Text {
                objectName: "generatorError"
                visible: generator.errorText.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: generator.errorText
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.error
            }
            Column {
                visible: generator.busy
                width: parent.width
                spacing: 8
                BusyIndicator { running: generator.busy && visible; anchors.horizontalCenter: parent.horizontalCenter; width: 36; height: 36 }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: dialog.t.craftingPersona ?? ""
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    color: ThemeProvider.theme.onSurfaceVariant
                }
            }

            // The draft.
            Column {
                objectName: "generatorDraft"
                visible: !generator.busy && generator.hasDraft
                width: parent.width
                spacing: 10
                Row {
                    width: parent.width
                    spacing: 14
                    Rectangle {
                        width: 88; height: 88; radius: 16
                        clip: true
                        color: ThemeProvider.theme.surfaceContainerHigh
                        Image {
                            anchors.fill: parent
                            source: generator.draftImage
                            fillMode: Image.PreserveAspectCrop
                            sourceSize.width: 176; sourceSize.height: 176
                            asynchronous: true
                            // Not kept in the process's picture cache, which outlives the window.
                            cache: false
                        }
                    }
                    Column {
                        width: parent.width - 88 - 14
                        spacing: 6
                        Text {
                            width: parent.width
                            text: generator.draftName
                            elide: Text.ElideRight
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.titleMedium
                            font.bold: true
                            color: ThemeProvider.theme.onSurface
                        }
                        Text {
                            width: parent.width
                            text: generator.draftBio
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodySmall
                            color: ThemeProvider.theme.onSurfaceVariant
                        }
                        Flow {
                            width: parent.width
                            spacing: 6
                            Repeater {
                                model: [generator.draftVoiceLabel, generator.draftPackName]
                                delegate: Rectangle {
                                    required property string modelData
                                    height: 24
                                    width: pill.implicitWidth + 18
                                    radius: 12
                                    color: Qt.rgba(dialog.primary.r, dialog.primary.g, dialog.primary.b, 0.12)
                                    Text {
                                        id: pill
                                        anchors.centerIn: parent
                                        text: parent.modelData
                                        font.family: ThemeProvider.theme.fontFamily
                                        font.pixelSize: ThemeProvider.theme.labelSmall
                                        color: dialog.primary
                                    }
                                }
                            }
                        }
                    }
                }
                Text {
                    text: dialog.t.systemPromptLabel ?? ""
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.labelMedium
                    font.weight: Font.DemiBold
                    color: ThemeProvider.theme.onSurfaceVariant
                }
                Text {
                    id: promptText
                    objectName: "generatorPrompt"
                    property bool expanded: false
                    width: parent.width
                    text: generator.draftPrompt
                    onTextChanged: expanded = false
                    wrapMode: Text.Wrap
                    maximumLineCount: expanded ? 100000 : 7
                    elide: Text.ElideRight
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    lineHeight: 1.3
                    color: ThemeProvider.theme.onSurface
                }
                Text {
                    objectName: "generatorReadMore"
                    visible: promptText.truncated || promptText.expanded
                    text: promptText.expanded ? (dialog.t.showLess ?? "") : (dialog.t.readMore ?? "")
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.labelMedium
                    font.weight: Font.DemiBold
                    color: dialog.primary
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    TapHandler { onTapped: promptText.expanded = !promptText.expanded }
                    KeyTap { onActivated: promptText.expanded = !promptText.expanded }
                }
            }

            // Actions.
            Item {
                width: parent.width
                height: 40
                ChatButton {
                    objectName: "generatorCancel"
                    anchors.left: parent.left
                    enabled: !generator.busy
                    text: dialog.t.cancel ?? ""
                    onClicked: dialog.close()
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    ChatButton {
                        objectName: "generatorSurprise"
                        visible: !generator.hasDraft
                        enabled: !generator.busy
                        icon: "casino"
                        text: dialog.t.randomPersona ?? ""
                        onClicked: generator.surprise()
                    }
                    ChatButton {
                        objectName: "generatorGenerate"
                        visible: !generator.hasDraft
                        enabled: !generator.busy
                        kind: "filled"
                        icon: "auto_awesome"
                        text: dialog.t.generate ?? ""
                        onClicked: generator.generate()
                    }
                    ChatButton {
                        objectName: "generatorRegenerate"
                        visible: generator.hasDraft
                        enabled: !generator.busy
                        icon: "refresh"
                        text: dialog.t.regenerate ?? ""
                        onClicked: generator.regenerate()
                    }
                    ChatButton {
                        objectName: "generatorSave"
                        visible: generator.hasDraft
                        enabled: !generator.busy
                        kind: "filled"
                        icon: "check"
                        text: dialog.t.savePersona ?? ""
                        onClicked: {
                            generator.prepareSaveOptions()
                            saveOptions.open()
                        }
                    }
                }
            }
        }
    }

    PersonaSaveOptionsDialog { id: saveOptions; generator: generator }
}
