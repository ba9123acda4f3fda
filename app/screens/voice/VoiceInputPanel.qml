import QtQuick
import QtQuick.Controls
import Parvel.App

// The hands-free voice conversation panel, in place of the composer: a
// frosted sheet with a grab handle, a notice line, the transcript, the orb,
// a hint and the buttons. It draws VoiceInputPanelModel and calls its
// commands; the loop itself lives in the model.
Item {
    id: panel
    property QtObject chatProvider: null
    property QtObject settingsProvider: null
    property QtObject sendContext: null
    readonly property alias model: loop
    // The close button stopped everything: the screen shows the composer again.
    signal closed()
    // A turn was handed to the chat: the screen scrolls its list.
    signal messageSent()

    objectName: "voiceInputPanel"
    readonly property bool dark: ThemeProvider.theme.dark
    readonly property var t: AppLocalizations.texts
    readonly property color frameColor: dark ? AppPalette.lilac : ThemeProvider.theme.primary
    readonly property color accent: {
        const p = ThemeProvider.theme.primary
        switch (loop.accentRole) {
        case VoiceInputPanelModel.Tertiary: return ThemeProvider.theme.tertiary
        case VoiceInputPanelModel.Secondary: return ThemeProvider.theme.secondary
        case VoiceInputPanelModel.PrimaryMuted: return Qt.rgba(p.r, p.g, p.b, 0.75)
        default: return p
        }
    }
    function onSurface(alpha) {
        const c = ThemeProvider.theme.onSurface
        return Qt.rgba(c.r, c.g, c.b, alpha)
    }

    implicitHeight: content.implicitHeight + 28

    VoiceInputPanelModel {
        id: loop
        chatProvider: panel.chatProvider
        settingsProvider: panel.settingsProvider
        sendContext: panel.sendContext
        onCloseRequested: panel.closed()
        onMessageSent: panel.messageSent()
    }

    // The sheet: rounded top corners, square bottom ones (the rounded shapes
    // reach below the panel and are clipped).
    Item {
        anchors.fill: parent
        clip: true
        GlassBlur {
            x: 0; y: 0
            width: parent.width
            height: parent.height + 24
            radius: 24
            strength: panel.dark ? 28 : 32
        }
        Rectangle {
            objectName: "voicePanelSheet"
            width: parent.width
            height: parent.height + 24
            radius: 24
            color: panel.dark ? Qt.rgba(0x1A / 255, 0x14 / 255, 0x28 / 255, 0.38) : Qt.rgba(1, 1, 1, 0.48)
        }
        Rectangle {
            x: 24
            width: parent.width - 48
            height: 1
            color: Qt.rgba(1, 1, 1, panel.dark ? 0.14 : 0.72)
        }
        ComposerShineBorder {
            objectName: "voicePanelShine"
            visible: !loop.legacyComposer
            anchors.fill: parent
            color: panel.frameColor
            cornerRadius: 24
            sideFraction: 0.45
        }
    }

    Column {
        id: content
        x: 20
        y: 10
        width: parent.width - 40
        spacing: 10

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36; height: 4; radius: 2
            color: panel.onSurface(0.18)
        }

        Rectangle {
            objectName: "voiceNotice"
            visible: loop.notice.length > 0
            width: parent.width
            height: noticeRow.implicitHeight + 16
            radius: 8
            color: ThemeProvider.theme.errorContainer
            Row {
                id: noticeRow
                x: 10; y: 8
                width: parent.width - 20
                spacing: 8
                AppIcon { name: "error_outline"; size: 16; color: ThemeProvider.theme.error }
                Text {
                    width: parent.width - 24
                    text: loop.notice
                    wrapMode: Text.Wrap
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    color: ThemeProvider.theme.error
                }
            }
        }

        VoiceTranscriptViewport {
            width: parent.width
            height: implicitHeight
            userText: loop.userTextShown
            replyText: loop.replyTextShown
            live: loop.capturing
        }

        VoiceConversationOrb {
            anchors.horizontalCenter: parent.horizontalCenter
            level: loop.soundLevel
            capturing: loop.capturing
            speaking: loop.state === VoiceInputPanelModel.Speaking
            busy: loop.orbBusy
            accent: panel.accent
            onTapped: loop.orbTapped()
            onLongPressed: loop.orbLongPressed()
        }

        Text {
            objectName: "voiceHint"
            visible: loop.hintKey.length > 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: loop.hintKey.length > 0 ? (panel.t[loop.hintKey] ?? "") : ""
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
            font.letterSpacing: 0.2
            color: panel.onSurface(0.55)
        }

        Item {
            width: parent.width
            height: 56

            VoiceRoundButton {
                objectName: "voiceCloseButton"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                icon: "close"
                label: panel.t.voiceExitMode ?? ""
                fill: Qt.rgba(ThemeProvider.theme.surfaceContainerHighest.r, ThemeProvider.theme.surfaceContainerHighest.g,
                              ThemeProvider.theme.surfaceContainerHighest.b, 0.8)
                iconColor: ThemeProvider.theme.onSurface
                onClicked: loop.close()
            }

            // Listening: stop the microphone to review; a reply: stop everything.
            VoiceRoundButton {
                objectName: "voiceStopButton"
                readonly property bool active: loop.state === VoiceInputPanelModel.Listening
                visible: loop.state !== VoiceInputPanelModel.Idle && loop.state !== VoiceInputPanelModel.Review
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                icon: active ? "mic" : "mic_off"
                label: panel.t.voiceStopRecording ?? ""
                fill: active ? ThemeProvider.theme.error : ThemeProvider.theme.errorContainer
                iconColor: active ? ThemeProvider.theme.onError : ThemeProvider.theme.error
                onClicked: active ? loop.pauseForReview() : loop.stopEverything()
            }

            Row {
                visible: loop.state === VoiceInputPanelModel.Review
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                ChatButton {
                    objectName: "voiceDiscardButton"
                    kind: "tonal"
                    icon: "delete"
                    text: panel.t.voiceDiscardRecording ?? ""
                    onClicked: loop.discardReview()
                }
                ChatButton {
                    objectName: "voiceSendButton"
                    kind: "tonal"
                    icon: "send"
                    text: panel.t.sendLabel ?? ""
                    onClicked: loop.sendReview()
                }
            }
        }
    }

    component VoiceRoundButton: Rectangle {
        id: round
        property string icon: ""
        property string label: ""
        property color fill: "transparent"
        property color iconColor: "white"
        signal clicked()
        width: 56
        height: 56
        radius: 28
        color: fill
        opacity: hover.hovered ? 0.9 : 1
        Accessible.role: Accessible.Button
        Accessible.name: label
        ToolTip.visible: hover.hovered && label.length > 0
        ToolTip.text: label
        AppIcon { anchors.centerIn: parent; name: round.icon; size: 26; color: round.iconColor }
        HoverHandler { id: hover }
        TapHandler { onTapped: round.clicked() }
        KeyTap { onActivated: round.clicked() }
    }
}
