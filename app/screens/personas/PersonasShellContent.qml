import QtQuick
import QtQuick.Controls
import Parvel.App

// The desktop Personas tab: the gallery of personas on the left (300 wide),
// the selected one's profile on the right with its edit button and "Chat Now".
Rectangle {
    id: tab
    objectName: "personasShellContent"
    property SettingsProvider settingsProvider: null
    readonly property alias model: shellModel
    readonly property bool dark: ThemeProvider.theme.dark
    color: dark ? shellModel.paneDark : ThemeProvider.theme.surface

    PersonasShellModel { id: shellModel; settingsProvider: tab.settingsProvider }
    // Back from the chat a "Chat Now" opened: the button is ready again.
    onVisibleChanged: if (visible) shellModel.shownAgain()

    function accentOf(entry) { return entry.hasAccent ? entry.accent : ThemeProvider.theme.primary }
    function secondOf(entry) {
        if (entry.hasAccent) return entry.second
        const p = ThemeProvider.theme.primary, b = shellModel.blendTarget
        return Qt.rgba(p.r + (b.r - p.r) * 0.45, p.g + (b.g - p.g) * 0.45, p.b + (b.b - p.b) * 0.45, 1)
    }

    // ---- Gallery ----
    Item {
        id: listPanel
        objectName: "personasListPanel"
        width: 300
        height: parent.height
        Item {
            id: listHeader
            width: parent.width
            height: Math.max(60, listTitle.implicitHeight + 24)
            Text {
                id: listTitle
                objectName: "personasTabTitle"
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: 4
                width: parent.width - 16 - 8 - 46 - 8
                text: AppLocalizations.current.text("systemPromptsTitle")
                // The whole title in the narrow panel: two lines rather than an ellipsis.
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleLarge
                font.bold: true
                font.letterSpacing: -0.3
            }
            GlassCircleIconButton {
                objectName: "personasTabGenerator"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: 4
                icon: "auto_awesome"
                // Drawn for the panel's own surface, so the icon shows in the light theme too.
                onCanvas: true
                tooltip: AppLocalizations.current.text("promptPersonaGenerator")
                onClicked: generatorLoader.made().open()
            }
        }
        Text {
            objectName: "personasEmpty"
            visible: shellModel.personas.length === 0
            anchors.centerIn: parent
            width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "No personas yet.\nTap + to create one."
            color: ThemeProvider.theme.onSurfaceVariant
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
        }
        Flickable {
            id: gallery
            visible: shellModel.personas.length > 0
            anchors.top: listHeader.bottom
            anchors.topMargin: 4
            anchors.bottom: parent.bottom
            width: parent.width
            contentHeight: tiles.implicitHeight + 80
            clip: true
            ScrollBar.vertical: ScrollBar {}
            readonly property size tile: shellModel.tileSize(listPanel.width)
            Flow {
                id: tiles
                objectName: "personasGallery"
                x: 12
                width: gallery.width - 24
                spacing: 10
                Repeater {
                    model: shellModel.personas
                    delegate: Item {
                        id: tile
                        required property var modelData
                        objectName: "personaTile_" + modelData.id
                        width: gallery.tile.width
                        height: gallery.tile.height
                        readonly property color accent: tab.accentOf(modelData)
                        // A soft shadow below the frame, darker in the dark theme.
                        Repeater {
                            model: 3
                            Rectangle {
                                required property int index
                                x: -index * 2
                                y: 8 - index * 2 + 2
                                width: frame.width + index * 4
                                height: frame.height + index * 4 - 2
                                radius: 16 + index * 2
                                color: Qt.rgba(0, 0, 0, (tab.dark ? 0.35 : 0.12) / 3)
                            }
                        }
                        Rectangle {
                            id: frame
                            width: parent.width
                            height: parent.height - 28
                            radius: 16
                            color: "transparent"
                            PersonaShellPortrait {
                                anchors.fill: parent
                                anchors.margins: modelData.selected ? 2 : 0
                                cornerRadius: modelData.selected ? 14 : 16
                                source: modelData.avatarSource
                                isPack: modelData.isPack
                                accent: tile.accent
                                second: tab.secondOf(modelData)
                            }
                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: modelData.selected ? 2 : 0
                                radius: modelData.selected ? 14 : 16
                                gradient: Gradient {
                                    GradientStop { position: 0; color: "transparent" }
                                    GradientStop { position: (frame.height - 56) / Math.max(1, frame.height); color: "transparent" }
                                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.72) }
                                }
                            }
                            Rectangle {
                                anchors.fill: parent
                                radius: 16
                                color: "transparent"
                                border.width: modelData.selected ? 2 : 0
                                border.color: ThemeProvider.theme.primary
                            }
                        }
                        Text {
                            anchors.top: frame.bottom
                            anchors.topMargin: 8
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: modelData.name
                            elide: Text.ElideRight
                            color: modelData.selected ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurface
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.labelLarge
                            font.bold: true
                        }
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        TapHandler { onTapped: shellModel.selectedId = modelData.id }
                        KeyTap { onActivated: shellModel.selectedId = modelData.id }
                    }
                }
            }
        }
        GlassCircleIconButton {
            objectName: "personasTabAdd"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 18
            diameter: 52
            icon: "add"
            prominent: true
            onCanvas: true
            tooltip: AppLocalizations.current.text("addSystemPromptTooltip")
            onClicked: tab.openEditor("")
        }
    }
    Rectangle {
        id: divider
        anchors.left: listPanel.right
        width: 1
        height: parent.height
        color: Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g,
                       ThemeProvider.theme.outlineVariant.b, 0.4)
    }

    // ---- Detail ----
    Item {
        id: detailArea
        anchors.left: divider.right
        anchors.right: parent.right
        height: parent.height
        readonly property var persona: shellModel.detail
        readonly property bool hasPersona: persona.id !== undefined

        Column {
            objectName: "personasPlaceholder"
            visible: !detailArea.hasPersona
            anchors.centerIn: parent
            width: parent.width - 64
            spacing: 8
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "people"
                size: 64
                color: Qt.rgba(ThemeProvider.theme.outline.r, ThemeProvider.theme.outline.g, ThemeProvider.theme.outline.b, 0.5)
            }
            Item { width: 1; height: 8 }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: AppLocalizations.current.text("systemPromptsTitle")
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleMedium
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Select a persona to view their profile"
                color: ThemeProvider.theme.outline
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
            }
        }

        Item {
            id: pane
            objectName: "personaShellDetail"
            visible: detailArea.hasPersona
            x: 28; y: 24
            width: parent.width - 56
            height: parent.height - 48
            readonly property color accent: detailArea.hasPersona ? tab.accentOf(detailArea.persona) : ThemeProvider.theme.primary
            readonly property real portraitWidth: shellModel.portraitWidth(detailArea.width, detailArea.height)

            // Two soft shadows: the accent's glow and a dark one.
            Repeater {
                model: 4
                Rectangle {
                    required property int index
                    x: -index * 3
                    y: 14 - index * 3
                    width: pane.portraitWidth + index * 6
                    height: pane.height + index * 6 - 8
                    radius: 24 + index * 3
                    color: Qt.rgba(pane.accent.r, pane.accent.g, pane.accent.b, (tab.dark ? 0.35 : 0.18) / 4)
                }
            }
            PersonaShellPortrait {
                id: portrait
                objectName: "personaShellPortrait"
                width: pane.portraitWidth
                height: pane.height
                cornerRadius: 24
                source: detailArea.hasPersona ? detailArea.persona.avatarSource : ""
                isPack: detailArea.hasPersona && detailArea.persona.isPack
                accent: pane.accent
                second: detailArea.hasPersona ? tab.secondOf(detailArea.persona) : shellModel.blendTarget
            }
            Flickable {
                id: column
                anchors.left: portrait.right
                anchors.leftMargin: 32
                anchors.right: parent.right
                height: parent.height
                contentHeight: info.implicitHeight
                clip: true
                Column {
                    id: info
                    width: column.width
                    Row {
                        width: parent.width
                        spacing: 8
                        Text {
                            objectName: "personaShellName"
                            width: parent.width - 44
                            anchors.verticalCenter: parent.verticalCenter
                            text: detailArea.hasPersona ? detailArea.persona.name : ""
                            wrapMode: Text.Wrap
                            color: ThemeProvider.theme.onSurface
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: Math.round(ThemeProvider.theme.headlineSmall * 28 / 24)
                            font.weight: Font.ExtraBold
                            font.letterSpacing: -0.5
                        }
                        PersonaIconButton {
                            objectName: "personaShellEdit"
                            anchors.verticalCenter: parent.verticalCenter
                            icon: "edit"
                            tooltip: AppLocalizations.current.text("edit")
                            onClicked: tab.openEditor(shellModel.selectedId)
                        }
                    }
                    Item { width: 1; height: 4 }
                    Text {
                        text: AppLocalizations.texts.personaLabel
                        color: ThemeProvider.theme.primary
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.labelLarge
                        font.weight: Font.DemiBold
                    }
                    Item { width: 1; height: 20 }
                    Text {
                        text: "Role & Purpose"
                        color: ThemeProvider.theme.onSurfaceVariant
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.titleSmall
                        font.bold: true
                    }
                    Item { width: 1; height: 8 }
                    Text {
                        objectName: "personaShellPrompt"
                        width: parent.width
                        text: detailArea.hasPersona ? detailArea.persona.prompt : ""
                        wrapMode: Text.Wrap
                        lineHeight: 1.45
                        color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                       ThemeProvider.theme.onSurface.b, 0.88)
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodyMedium
                    }
                    Column {
                        objectName: "personaShellTags"
                        visible: detailArea.hasPersona && detailArea.persona.tags.length > 0
                        width: parent.width
                        Item { width: 1; height: 24 }
                        Text {
                            text: "Skills & Tone"
                            color: ThemeProvider.theme.onSurfaceVariant
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.titleSmall
                            font.bold: true
                        }
                        Item { width: 1; height: 10 }
                        Flow {
                            width: parent.width
                            spacing: 8
                            Repeater {
                                model: detailArea.hasPersona ? detailArea.persona.tags : []
                                delegate: Rectangle {
                                    required property string modelData
                                    objectName: "personaShellTag"
                                    readonly property string label: modelData
                                    width: tagText.implicitWidth + 24
                                    height: tagText.implicitHeight + 12
                                    radius: height / 2
                                    color: Qt.rgba(ThemeProvider.theme.surfaceContainerHighest.r, ThemeProvider.theme.surfaceContainerHighest.g,
                                                   ThemeProvider.theme.surfaceContainerHighest.b, 0.65)
                                    border.width: 1
                                    border.color: Qt.rgba(pane.accent.r, pane.accent.g, pane.accent.b, 0.25)
                                    Text {
                                        id: tagText
                                        anchors.centerIn: parent
                                        text: modelData
                                        color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                                       ThemeProvider.theme.onSurface.b, 0.85)
                                        font.family: ThemeProvider.theme.fontFamily
                                        font.pixelSize: ThemeProvider.theme.labelMedium
                                        font.weight: Font.DemiBold
                                    }
                                }
                            }
                        }
                    }
                    Item { width: 1; height: 32 }
                    Rectangle {
                        id: chatNow
                        objectName: "personaShellChatNow"
                        width: parent.width
                        height: chatText.implicitHeight + 32
                        radius: 16
                        color: ThemeProvider.theme.primary
                        opacity: shellModel.busy ? 0.7 : (chatHover.hovered ? 0.92 : 1)
                        Text {
                            id: chatText
                            anchors.centerIn: parent
                            visible: !shellModel.busy
                            text: "Chat Now"
                            // Black on the dark theme's light primary; the light theme's primary is dark.
                            color: tab.dark ? Qt.rgba(0, 0, 0, 0.88) : ThemeProvider.theme.onPrimary
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodyLarge
                            font.weight: Font.DemiBold
                        }
                        BusyIndicator {
                            anchors.centerIn: parent
                            visible: shellModel.busy
                            running: visible
                            width: 20; height: 20
                        }
                        HoverHandler { id: chatHover; cursorShape: Qt.PointingHandCursor }
                        TapHandler { enabled: !shellModel.busy; onTapped: shellModel.chatNow() }
                        KeyTap { enabled: !shellModel.busy; onActivated: shellModel.chatNow() }
                    }
                }
            }
        }
    }
    // The editor and the generator are made on first use: the tab shows at once.
    function openEditor(id) { editorLoader.made().openFor(id) }
    FileLoader {
        id: editorLoader
        active: false
        file: "screens/personas/SystemPromptEditor.qml"
        initial: () => ({ settingsProvider: tab.settingsProvider })
        Binding { target: editorLoader.item; property: "settingsProvider"; value: tab.settingsProvider; when: editorLoader.item !== null }
    }
    FileLoader {
        id: generatorLoader
        active: false
        file: "screens/personas/PersonaGeneratorDialog.qml"
        initial: () => ({ parent: Overlay.overlay, settingsProvider: tab.settingsProvider })
        Binding { target: generatorLoader.item; property: "settingsProvider"; value: tab.settingsProvider; when: generatorLoader.item !== null }
        Connections {
            target: generatorLoader.item
            ignoreUnknownSignals: true
            function onCreated(id) { tab.openEditor(id) }
        }
    }
}
