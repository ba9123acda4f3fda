import QtQuick
import QtQuick.Controls
import Parvel.App

// The persona list: the default prompt, the personas (a portrait grid on wide
// windows) and the plain prompts, with select, edit, duplicate and delete.
Rectangle {
    id: screen
    property SettingsProvider settingsProvider: null
    property bool embedded: false
    property bool openEditorOnStart: false
    property bool editorOpenedOnStart: false
    signal back()

    readonly property bool tablet: AdaptiveLayout.isTabletClassLayout(width)
    color: ThemeProvider.theme.surface

    PersonaListModel {
        id: list
        settingsProvider: screen.settingsProvider
        onDeleteConfirmRequested: function(id, name, count) { deleteDialog.ask(id, name, count) }
        onMessage: function(text) { GlassToast.show("error", text) }
        onNotice: function(text) { GlassToast.showFor("info", text, 6000) }
        onProfileRequested: function(id) { screen.openProfile(id) }
    }
    Component.onCompleted: if (openEditorOnStart && !editorOpenedOnStart) Qt.callLater(function() {
        screen.editorOpenedOnStart = true
        editor.openFor("")
    })

    GlassPageHeader {
        id: header
        visible: !screen.embedded
        width: parent.width
        title: AppLocalizations.current.text("systemPromptsTitle")
        hasBack: true
        onBack: screen.back()
        GlassCircleIconButton {
            objectName: "importCardsButton"
            icon: "download"
            tooltip: AppLocalizations.current.text("characterCardImport") + " (" + AppLocalizations.current.text("betaBadge") + ")"
            onClicked: cardPicker.open()
        }
        GlassCircleIconButton {
            objectName: "generatorButton"
            icon: "auto_awesome"
            tooltip: AppLocalizations.current.text("promptPersonaGenerator")
            onClicked: generatorDialog.open()
        }
    }
    Flickable {
        id: flick
        objectName: "personaList"
        y: screen.embedded ? 0 : header.height
        width: parent.width
        height: parent.height - y
        contentHeight: body.height + 100
        clip: true
        Column {
            id: body
            x: screen.tablet ? 28 + 4 : 16
            y: screen.tablet ? 12 : 20
            width: flick.width - 2 * x
            spacing: 10
            Item {
                visible: screen.embedded
                width: parent.width
                height: Math.max(embeddedTitle.implicitHeight, 44)
                Text {
                    id: embeddedTitle
                    anchors.left: parent.left
                    anchors.right: embeddedActions.left
                    anchors.verticalCenter: parent.verticalCenter
                    elide: Text.ElideRight
                    text: AppLocalizations.current.text("systemPromptsTitle")
                    font.pixelSize: ThemeProvider.theme.titleLarge; font.bold: true
                    font.letterSpacing: -0.3
                    font.family: ThemeProvider.theme.fontFamily
                    color: ThemeProvider.theme.onSurface
                }
                Row {
                    id: embeddedActions
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    GlassCircleIconButton {
                        objectName: "importCardsButtonEmbedded"
                        // On the page's own surface, not a glass header: drawn as on a canvas.
                        onCanvas: true
                        icon: "download"
                        tooltip: AppLocalizations.current.text("characterCardImport") + " (" + AppLocalizations.current.text("betaBadge") + ")"
                        onClicked: cardPicker.open()
                    }
                    GlassCircleIconButton {
                        objectName: "generatorButtonEmbedded"
                        onCanvas: true
                        icon: "auto_awesome"
                        tooltip: AppLocalizations.current.text("promptPersonaGenerator")
                        onClicked: generatorDialog.open()
                    }
                }
            }
            Text {
                width: Math.min(parent.width, 640)
                wrapMode: Text.WordWrap
                text: AppLocalizations.current.text("systemPromptsInfoText")
                color: ThemeProvider.theme.onSurfaceVariant
                lineHeight: 1.35
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
            }
            // The generator card.
            Rectangle {
                objectName: "generatorCard"
                width: Math.min(parent.width, 640)
                height: 64
                radius: 18
                color: cardHover.hovered ? ThemeProvider.theme.surfaceContainerHigh : ThemeProvider.theme.surfaceContainer
                Rectangle {
                    id: sparkle
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40; height: 40; radius: 12
                    color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.12)
                    AppIcon { anchors.centerIn: parent; name: "auto_awesome"; size: 22; color: ThemeProvider.theme.primary }
                }
                Text {
                    anchors.left: sparkle.right
                    anchors.leftMargin: 12
                    anchors.right: chevron.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: AppLocalizations.current.text("promptPersonaGenerator")
                    elide: Text.ElideRight
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyLarge
                    font.weight: Font.DemiBold
                    color: ThemeProvider.theme.onSurface
                }
                AppIcon {
                    id: chevron
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron_right"
                    size: 22
                    color: ThemeProvider.theme.onSurfaceVariant
                }
                HoverHandler { id: cardHover; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: generatorDialog.open() }
                KeyTap { onActivated: generatorDialog.open() }
            }
            Item { width: 1; height: 12 }
            PersonaSectionLabel { text: AppLocalizations.current.text("defaultPrompt") }
            PersonaPromptCard {
                objectName: "defaultPromptCard"
                width: Math.min(parent.width, 640)
                entry: ({ name: AppLocalizations.current.text("defaultPrompt"), active: list.defaultActive,
                          content: list.defaultPromptText.length > 0 ? list.defaultPromptText
                                                                     : AppLocalizations.current.text("noPromptSet"),
                          isPersona: false, allModels: true, boundModels: "" })
                inline: true
                onTapped: list.selectDefault()
                onEditRequested: defaultDialog.openWith(list.defaultPromptText)
            }
            PersonaSectionLabel { visible: list.personas.length > 0; text: AppLocalizations.current.text("savedPromptsSection") }
            Flow {
                id: grid
                objectName: "personaGrid"
                visible: list.personas.length > 0
                width: parent.width
                spacing: screen.tablet ? 16 : 10
                readonly property int columns: screen.tablet ? list.columnsForWidth(width) : 1
                readonly property real cellWidth: (width - (columns - 1) * spacing) / columns
                Repeater {
                    model: list.personas
                    delegate: Loader {
                        required property var modelData
                        width: grid.cellWidth
                        sourceComponent: screen.tablet ? portrait : row
                        Component {
                            id: portrait
                            PersonaPortraitCard {
                                width: grid.cellWidth; height: grid.cellWidth * 1.38
                                entry: modelData
                                onTapped: list.select(modelData.id)
                                onProfileRequested: screen.openProfile(modelData.id)
                                onEditRequested: editor.openFor(modelData.id)
                                onDuplicateRequested: list.duplicate(modelData.id)
                                onDeleteRequested: list.requestDelete(modelData.id)
                            }
                        }
                        Component {
                            id: row
                            PersonaPromptCard {
                                width: grid.cellWidth
                                entry: modelData
                                onTapped: list.select(modelData.id)
                                onProfileRequested: screen.openProfile(modelData.id)
                                onEditRequested: editor.openFor(modelData.id)
                                onDuplicateRequested: list.duplicate(modelData.id)
                                onDeleteRequested: list.requestDelete(modelData.id)
                            }
                        }
                    }
                }
            }
            PersonaSectionLabel { visible: list.plainPrompts.length > 0; text: "System prompts" }
            Repeater {
                model: list.plainPrompts
                delegate: PersonaPromptCard {
                    required property var modelData
                    width: body.width
                    entry: modelData
                    onTapped: list.select(modelData.id)
                    onProfileRequested: screen.openProfile(modelData.id)
                    onEditRequested: editor.openFor(modelData.id)
                    onDuplicateRequested: list.duplicate(modelData.id)
                    onDeleteRequested: list.requestDelete(modelData.id)
                }
            }
        }
    }
    PersonaIconButton {
        objectName: "addPersonaButton"
        anchors.right: parent.right; anchors.bottom: parent.bottom
        anchors.margins: 24
        width: 56; height: 56
        color: ThemeProvider.theme.primary
        icon: "add"
        iconSize: 26
        iconColor: ThemeProvider.theme.onPrimary
        tooltip: AppLocalizations.current.text("addSystemPromptTooltip")
        onClicked: editor.openFor("")
    }
    PersonaDefaultPromptDialog { id: defaultDialog; onSaveRequested: function(text) { list.saveDefaultPrompt(text) } }
    PersonaDeleteDialog { id: deleteDialog; listModel: list }
    SystemPromptEditor { id: editor; settingsProvider: screen.settingsProvider }
    PersonaGeneratorDialog {
        id: generatorDialog
        parent: Overlay.overlay
        settingsProvider: screen.settingsProvider
        onCreated: function(id) { screen.openProfile(id) }
    }
    function openProfile(id) {
        profile.active = true
        profile.item.openFor(id)
    }
    Loader {
        id: profile
        active: false
        sourceComponent: PersonaProfilePopup { settingsProvider: screen.settingsProvider }
    }
    AppFileDialog {
        id: cardPicker
        fileMode: AppFileDialog.OpenFiles
        nameFilters: ["Character cards (*.png *.json *.charx)"]
        onAccepted: list.importCards(selectedFiles)
    }
}
