import QtQuick
import Parvel.App

// The empty chat's starter tiles outside the desktop shell: a sideways strip
// of glass tiles; Images shows only with a model that reads images.
ListView {
    id: strip
    property bool showImages: false
    property bool isSending: false
    property bool imagesAvailable: true // false: the Images tile shows but takes no taps
    signal chatFiles()
    signal images()
    signal translate()
    signal transcribe()
    signal audioChat()
    signal newPersona()

    ChatStarterActions { id: starterActions }

    orientation: ListView.Horizontal
    height: 110
    spacing: 10
    clip: true
    // Read through the localisations so the tiles follow a change of language.
    model: AppLocalizations.current ? starterActions.phone(showImages) : []
    delegate: Rectangle {
        id: tile
        required property var modelData
        readonly property color accent: modelData.accent.length > 0 ? modelData.accent : ThemeProvider.theme.primary
        width: 148
        height: 110
        radius: 22
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.rgba(tile.accent.r, tile.accent.g, tile.accent.b, ThemeProvider.theme.dark ? 0.14 : 0.16) }
            GradientStop { position: 1; color: ThemeProvider.theme.dark ? Qt.rgba(0.10, 0.08, 0.16, 0.78) : Qt.rgba(1, 1, 1, 0.88) }
        }
        border.width: 1
        border.color: ThemeProvider.theme.dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.08)
        Text {
            x: 12; y: 12
            text: tile.modelData.pillLabel
            font.pixelSize: ThemeProvider.theme.labelSmall
            color: ThemeProvider.theme.onSurfaceVariant
        }
        Rectangle {
            anchors.right: parent.right
            anchors.rightMargin: 10
            y: 10
            width: 38; height: 38; radius: 19
            color: Qt.rgba(tile.accent.r, tile.accent.g, tile.accent.b, 0.16)
            AppIcon { anchors.centerIn: parent; name: tile.modelData.icon; size: 18; color: tile.accent }
        }
        Column {
            x: 12
            width: parent.width - 24
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            Text {
                width: parent.width
                text: tile.modelData.title
                elide: Text.ElideRight
                font.bold: true
                font.pixelSize: ThemeProvider.theme.bodyMedium
                color: ThemeProvider.theme.onSurface
            }
            Text {
                width: parent.width
                text: tile.modelData.subtitle
                elide: Text.ElideRight
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.onSurfaceVariant
            }
        }
        TapHandler {
            enabled: !strip.isSending && (tile.modelData.type !== "images" || strip.imagesAvailable)
            onTapped: {
                switch (tile.modelData.type) {
                case "chatFiles": strip.chatFiles(); break
                case "images": strip.images(); break
                case "translate": strip.translate(); break
                case "transcribe": strip.transcribe(); break
                case "audioChat": strip.audioChat(); break
                case "generatePersona": strip.newPersona(); break
                }
            }
        }
        KeyTap {
            enabled: !strip.isSending && (tile.modelData.type !== "images" || strip.imagesAvailable)
            onActivated: {
                switch (tile.modelData.type) {
                case "chatFiles": strip.chatFiles(); break
                case "images": strip.images(); break
                case "translate": strip.translate(); break
                case "transcribe": strip.transcribe(); break
                case "audioChat": strip.audioChat(); break
                case "generatePersona": strip.newPersona(); break
                }
            }
        }
    }
}
