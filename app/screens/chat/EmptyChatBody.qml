import QtQuick
import Parvel.App

// The body of a chat without messages: the persona's greeting as a preview
// bubble, or the two-line greeting (replaced once per installation by the
// first-chat name card while no name is known).
Item {
    id: body
    // The screen's model (a stand-in until the screen hands in its own).
    property ChatScreenModel screenModel: ChatScreenModel {}
    // The selected model reads pictures: the image starters are offered.
    property bool supportsVision: false
    signal promptSelected(string text)
    signal translateRequested()
    // A picture for the model: from the files, or from the camera.
    signal pickImageRequested()
    signal takePhotoRequested()
    // A window wider than tall: outside the desktop shell it shows neither
    // the greeting nor the drifting cards, only the starter tiles.
    readonly property bool landscape: Window.width > Window.height
    // The lower block (outside the desktop shell): the drifting starter cards in portrait windows.
    readonly property bool showCards: !screenModel.desktopShell && screenModel.showStarters && !landscape
    readonly property bool dark: ThemeProvider.theme.dark
    readonly property bool hasPreview: screenModel.greeting.content !== undefined
    readonly property bool room: screenModel.desktopShell ? height >= 80 : (!landscape && height >= 120)

    Flickable {
        visible: body.hasPreview
        anchors.fill: parent
        anchors.margins: 16
        contentHeight: preview.implicitHeight
        clip: true
        MessageBubble {
            id: preview
            availableWidth: parent.width
            role: "assistant"
            answer: body.screenModel.greeting.content ?? ""
            fullWidth: body.screenModel.fullWidthAssistant
            fontSize: body.screenModel.chatFontSize
            iconSize: body.screenModel.chatIconSize
            onCopyRequested: function(text) { body.screenModel.copyText(text) }
        }
    }

    // Built only where it shows: a card set lives as long as it is on screen.
    Loader {
        id: cards
        active: body.showCards
        visible: active
        width: parent.width
        anchors.bottom: tiles.active ? tiles.top : parent.bottom
        anchors.bottomMargin: tiles.active ? 12 : 8
        sourceComponent: ScrollingPromptCards {
            width: cards.width
            enabled: !body.screenModel.sending
            supportsVision: body.supportsVision
            onPickImageRequested: body.pickImageRequested()
            onTakePhotoRequested: body.takePhotoRequested()
            onPromptSelected: function(text) { body.promptSelected(text) }
            onAttachRequested: body.screenModel.selectMenuItem("attach")
            onTranscribeRequested: body.screenModel.selectMenuItem("transcribe")
            onGeneratePersonaRequested: body.screenModel.selectMenuItem("persona_generator")
        }
    }

    // Outside the desktop shell the starter tiles always show under the cards.
    Loader {
        id: tiles
        active: !body.screenModel.desktopShell
        visible: active
        width: parent.width
        anchors.bottom: parent.bottom
        anchors.bottomMargin: active ? 8 : 0
        height: active ? 110 : 0
        sourceComponent: ChatStarterTiles {
            isSending: body.screenModel.sending
            showImages: body.supportsVision
            onImages: body.pickImageRequested()
            onChatFiles: body.screenModel.selectMenuItem("attach")
            onTranslate: body.translateRequested()
            onTranscribe: body.screenModel.selectMenuItem("transcribe")
            onNewPersona: body.screenModel.selectMenuItem("persona_generator")
            onAudioChat: body.screenModel.requestVoiceMode(true)
        }
    }

    Item {
        objectName: "emptyChatGreetingArea"
        visible: !body.hasPreview && body.room
        anchors.top: parent.top
        anchors.bottom: cards.visible ? cards.top : parent.bottom
        width: parent.width

        Rectangle {
            // The thank-you after a name was given on the card.
            visible: body.screenModel.savedFirstChatName.length > 0
            anchors.centerIn: parent
            width: Math.min(420, parent.width - 40)
            height: thanks.implicitHeight + memoryChip.height + 38
            radius: 20
            color: Qt.rgba(ThemeProvider.theme.surfaceContainerHigh.r, ThemeProvider.theme.surfaceContainerHigh.g,
                           ThemeProvider.theme.surfaceContainerHigh.b, 0.92)
            Text {
                id: thanks
                x: 16; y: 14
                width: parent.width - 32
                wrapMode: Text.Wrap
                // The name is the user's own text.
                textFormat: Text.PlainText
                text: AppLocalizations.current.format("firstChatNameSaved", { personName: body.screenModel.savedFirstChatName })
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyLarge
                font.weight: Font.DemiBold
                color: ThemeProvider.theme.onSurface
            }
            // What the name became: a fact of the long-term memory.
            Rectangle {
                id: memoryChip
                objectName: "firstChatNameMemoryChip"
                x: 16
                anchors.top: thanks.bottom
                anchors.topMargin: 10
                width: chipRow.implicitWidth + 20
                height: chipRow.implicitHeight + 8
                radius: height / 2
                color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.12)
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    AppIcon { name: "psychology"; size: 16; color: ThemeProvider.theme.primary; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: AppLocalizations.texts.firstChatNameMemoryChip ?? ""
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.labelMedium
                        font.weight: Font.DemiBold
                        color: ThemeProvider.theme.primary
                    }
                }
            }
        }

        // The greeting's three soft shadows (static: drawn once from the two texts).
        SoftShadow {
            objectName: "emptyChatGreetingShadow"
            visible: greeting.visible
            source: greeting
            revision: greetingTitle.text + greetingSubtitle.text + body.dark
            x: greeting.x - reach
            y: greeting.y - reach
            width: greeting.width + 2 * reach
            height: greeting.height + 2 * reach
            layers: body.dark
                ? [{ color: Qt.rgba(0, 0, 0, 0.72), blur: 22, dx: 0, dy: 1 },
                   { color: Qt.rgba(0, 0, 0, 0.5), blur: 40, dx: 0, dy: 1 },
                   { color: Qt.rgba(0, 0, 0, 0.32), blur: 56, dx: 0, dy: 1 }]
                : [{ color: Qt.rgba(1, 1, 1, 0.55), blur: 28, dx: 0, dy: 1 },
                   { color: Qt.rgba(1, 1, 1, 0.35), blur: 48, dx: 0, dy: 1 },
                   { color: Qt.rgba(1, 1, 1, 0.18), blur: 72, dx: 0, dy: 1 }]
        }
        Column {
            id: greeting
            objectName: "emptyChatGreeting"
            visible: !body.screenModel.askFirstChatName && body.screenModel.savedFirstChatName.length === 0
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 8
            Text {
                id: greetingTitle
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Greetings!"
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 18
                font.family: "Sora"
                font.pixelSize: ThemeProvider.theme.displaySmall - 2
                font.weight: Font.Bold
                font.letterSpacing: -0.8
                color: body.dark ? "white" : ThemeProvider.theme.onSurface
            }
            Text {
                id: greetingSubtitle
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "How may I assist you today?"
                font.family: "Sora"
                font.pixelSize: ThemeProvider.theme.bodyLarge + 2
                font.weight: Font.Medium
                font.letterSpacing: -0.2
                lineHeight: 1.3
                color: body.dark ? AppPalette.emptyChatAccentOnDark : AppPalette.emptyChatAccentOnLight
            }
        }

        FirstChatNameCard {
            visible: body.screenModel.askFirstChatName
            anchors.centerIn: parent
            width: Math.min(420, parent.width - 40)
            onSaved: function(name) { body.screenModel.saveFirstChatName(name) }
            onSkipped: body.screenModel.skipFirstChatName()
        }
    }
}
