import QtQuick
import QtQuick.Controls
import Parvel.App

// One persona full-bleed: the avatar as a tinted backdrop, name and prompt,
// its facts and usage figures, and a composer whose first message starts a
// chat with it. `dialog` is the compact card of wide windows: backdrop, name,
// close, sprites, "Edit" and "Chat".
Item {
    id: screen
    objectName: "personaProfile"
    property SettingsProvider settingsProvider: null
    property string personaId: ""
    property bool dialog: false
    readonly property alias model: profile
    signal closeRequested()
    signal editRequested(string personaId)
    signal spritesRequested(string personaId)
    signal focusRequested(string source, real x, real y, real scale)
    signal memoriesRequested()

    PersonaProfileModel {
        id: profile
        settingsProvider: screen.settingsProvider
        personaId: screen.personaId
        onChatStarted: screen.closeRequested()
        onChatUnavailable: GlassToast.show("error", "Chats cannot be started here.")
    }
    // The palette check once the first frame is out.
    Component.onCompleted: Qt.callLater(profile.ensurePalette)
    readonly property color accent: profile.accent

    readonly property var fallbackStops: [[0, screen.accent], [0.55, profile.fallbackMiddle],
                                          [1, Qt.rgba(screen.accent.r, screen.accent.g, screen.accent.b, 0.45)]]
    readonly property real corner: dialog ? 28 : 0
    Rectangle {
        id: card
        anchors.fill: parent
        color: "black"
        radius: screen.corner

        // ---- Backdrop ----
        // An ordinary avatar covers the area, anchored a little above the centre;
        // without one (or when it cannot be read) the accent's gradient.
        PersonaPictureCanvas {
            objectName: "profileBackdrop"
            anchors.fill: parent
            visible: !profile.isPack || !profile.hasAvatar
            source: profile.hasAvatar && !profile.isPack ? profile.avatarSource : ""
            cornerRadius: screen.corner
            alignY: -0.2
            fallbackStops: screen.fallbackStops
        }
        // A pack portrait is never cropped: blurred and enlarged behind, whole in front.
        Item {
            anchors.fill: parent
            visible: profile.hasAvatar && profile.isPack
            PersonaPictureCanvas {
                id: packBlur
                anchors.fill: parent
                mode: "blur"
                source: profile.hasAvatar && profile.isPack ? profile.avatarSource : ""
                cornerRadius: screen.corner
                fallbackStops: screen.fallbackStops
            }
            Rectangle {
                anchors.fill: parent
                radius: screen.corner
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(screen.accent.r * 0.3, screen.accent.g * 0.3, screen.accent.b * 0.3, 0.35) }
                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.7) }
                }
            }
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                y: screen.dialog ? 24 : 72
                width: parent.width - 2 * screen.corner
                height: parent.height * 0.58
                source: packBlur.source
                sourceSize: Qt.size(1024, 1024)
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                cache: false
            }
        }
        // Scrim: darker toward the bottom where the text sits.
        Rectangle {
            anchors.fill: parent
            radius: screen.corner
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(0, 0, 0, screen.dialog ? 0.2 : 0.35) }
                GradientStop { position: 0.28; color: "transparent" }
                GradientStop { position: 0.55; color: Qt.rgba(0, 0, 0, screen.dialog ? 0.2 : 0.35) }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, screen.dialog ? 0.55 : 0.82) }
            }
        }
        PersonaEdgeWash {
            anchors.fill: parent
            visible: !screen.dialog
            primary: profile.palettePrimary
            secondary: profile.paletteSecondary
        }

        // ---- Top row ----
        Row {
            id: topRow
            x: 16; y: 16
            width: parent.width - 32
            spacing: 10
            PersonaGlassCircle {
                objectName: "profileBack"
                icon: screen.dialog ? "close" : "arrow_back"
                fill: profile.glassFill; sheen: profile.glassSheen; edge: profile.glassEdge; glow: profile.glassGlow
                onClicked: screen.closeRequested()
            }
            Item {
                width: topRow.width - 44 * (1 + topButtons.count) - topRow.spacing * (1 + topButtons.count)
                height: 44
            }
            Repeater {
                id: topButtons
                model: [
                    { name: "profileSprites", icon: "theater_comedy", tip: AppLocalizations.current.text("personaExpressionsTitle"), shown: true },
                    { name: "profileFocus", icon: "face_retouching_natural", tip: AppLocalizations.current.text("avatarFocusTitle"), shown: !screen.dialog && profile.hasAvatar },
                    { name: "profileEdit", icon: "edit", tip: AppLocalizations.current.text("edit"), shown: !screen.dialog }
                ].filter(function(b) { return b.shown })
                delegate: PersonaGlassCircle {
                    required property var modelData
                    objectName: modelData.name
                    icon: modelData.icon
                    tooltip: modelData.tip
                    fill: profile.glassFill; sheen: profile.glassSheen; edge: profile.glassEdge; glow: profile.glassGlow
                    onClicked: {
                        if (modelData.name === "profileSprites") screen.spritesRequested(screen.personaId)
                        else if (modelData.name === "profileFocus") card.adjustFocus()
                        else screen.editRequested(screen.personaId)
                    }
                }
            }
        }
        function adjustFocus() {
            if (!profile.hasAvatar) {
                GlassToast.showFor("info", "Add an avatar first to choose a face.", 4000)
                return
            }
            screen.focusRequested(profile.avatarSource, profile.focusX, profile.focusY, profile.focusScale)
        }

        // ---- Analytics strip (page) ----
        Rectangle {
            id: strip
            objectName: "profileStats"
            visible: !screen.dialog
            anchors.right: parent.right
            anchors.rightMargin: 14
            y: topRow.y + 44 + Math.max(12, (composer.y - (topRow.y + 44) - height) / 2)
            width: 64
            height: statsColumn.implicitHeight + 24
            radius: 32
            border.width: 1
            border.color: profile.glassEdge
            gradient: Gradient {
                GradientStop { position: 0; color: profile.glassSheen }
                GradientStop { position: 1; color: profile.glassFill }
            }
            Column {
                id: statsColumn
                y: 12
                width: parent.width
                spacing: 14
                Repeater {
                    model: profile.stats
                    delegate: Item {
                        required property var modelData
                        objectName: "stat_" + modelData.key
                        readonly property string valueText: modelData.value
                        width: statsColumn.width
                        height: cell.implicitHeight
                        Column {
                            id: cell
                            width: parent.width
                            spacing: 2
                            AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: modelData.icon; size: 18; color: modelData.iconColor }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: modelData.value
                                color: "white"
                                font.family: ThemeProvider.theme.fontFamily
                                font.pixelSize: ThemeProvider.theme.labelLarge - 1
                                font.weight: Font.Bold
                                elide: Text.ElideRight
                            }
                            Text {
                                visible: modelData.unit.length > 0
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: modelData.unit
                                color: Qt.rgba(1, 1, 1, 0.7)
                                font.family: ThemeProvider.theme.fontFamily
                                font.pixelSize: ThemeProvider.theme.labelSmall - 1
                            }
                        }
                        HoverHandler { id: statHover }
                        TapHandler { id: statPress; longPressThreshold: 0.4 }
                        ToolTip.visible: statHover.hovered || statPress.pressed
                        ToolTip.text: modelData.tooltip
                    }
                }
            }
        }

        // ---- Caption ----
        Column {
            id: meta
            objectName: "profileMeta"
            visible: !screen.dialog
            x: 20
            width: parent.width - 40 - (strip.visible ? strip.width + 12 : 0)
            anchors.bottom: composer.top
            anchors.bottomMargin: 16
            spacing: 8
            property bool expanded: false
            readonly property string promptKey: screen.personaId + "\n" + profile.promptText
            onPromptKeyChanged: expanded = false
            Text {
                objectName: "profileName"
                width: parent.width
                text: profile.name
                color: "white"
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.headlineSmall + 4
                font.weight: Font.ExtraBold
                elide: Text.ElideRight
            }
            Text {
                id: collapsedPrompt
                objectName: "profilePrompt"
                visible: !meta.expanded
                width: parent.width
                text: profile.promptText
                color: Qt.rgba(1, 1, 1, 0.88)
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                wrapMode: Text.Wrap
                maximumLineCount: 5
                elide: Text.ElideRight
            }
            ScrollView {
                id: expandedPrompt
                visible: meta.expanded
                width: parent.width
                height: Math.min(fullPrompt.implicitHeight, Math.max(120, Math.min(240, screen.height * 0.42)))
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                clip: true
                Text {
                    id: fullPrompt
                    width: expandedPrompt.width - 14
                    text: profile.promptText
                    color: Qt.rgba(1, 1, 1, 0.88)
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                    wrapMode: Text.Wrap
                }
            }
            Text {
                objectName: "profileReadMore"
                visible: collapsedPrompt.truncated || meta.expanded
                text: AppLocalizations.current.text(meta.expanded ? "showLess" : "readMore")
                color: Qt.tint(screen.accent, Qt.rgba(1, 1, 1, 0.35))
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                font.weight: Font.DemiBold
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: meta.expanded = !meta.expanded }
                KeyTap { onActivated: meta.expanded = !meta.expanded }
            }
            Flow {
                objectName: "profileChips"
                width: parent.width
                spacing: 8
                Repeater {
                    model: profile.chips
                    delegate: Rectangle {
                        required property var modelData
                        objectName: "chip_" + modelData.kind
                        readonly property string label: modelData.label
                        width: Math.min(220, chipRow.implicitWidth + 24)
                        height: 32
                        radius: 16
                        border.width: 1
                        border.color: profile.glassEdge
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: profile.glassSheen }
                            GradientStop { position: 1; color: profile.glassFill }
                        }
                        Row {
                            id: chipRow
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 6
                            Rectangle {
                                visible: modelData.kind === "color"
                                anchors.verticalCenter: parent.verticalCenter
                                width: 14; height: 14; radius: 7
                                color: screen.accent
                                border.width: 1; border.color: Qt.rgba(1, 1, 1, 0.6)
                            }
                            AppIcon {
                                visible: modelData.icon.length > 0
                                anchors.verticalCenter: parent.verticalCenter
                                name: modelData.icon
                                size: 16
                                color: "white"
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, 220 - 24 - 22 - (modelData.tappable ? 20 : 0))
                                text: modelData.label
                                color: "white"
                                elide: Text.ElideRight
                                font.family: ThemeProvider.theme.fontFamily
                                font.pixelSize: ThemeProvider.theme.labelLarge
                            }
                            AppIcon {
                                visible: modelData.tappable
                                anchors.verticalCenter: parent.verticalCenter
                                name: "chevron_right"
                                size: 14
                                color: Qt.rgba(1, 1, 1, 0.8)
                            }
                        }
                        HoverHandler { enabled: modelData.tappable; cursorShape: Qt.PointingHandCursor }
                        TapHandler { enabled: modelData.tappable; onTapped: screen.memoriesRequested() }
                        KeyTap { enabled: modelData.tappable; onActivated: screen.memoriesRequested() }
                    }
                }
            }
        }
        Column {
            objectName: "profileCaption"
            visible: screen.dialog
            x: 22
            width: parent.width - 44
            anchors.bottom: dialogButtons.top
            anchors.bottomMargin: 18
            spacing: 8
            Text {
                width: parent.width
                text: profile.name
                color: "white"
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.headlineSmall
                font.weight: Font.ExtraBold
                elide: Text.ElideRight
            }
            Rectangle { width: 36; height: 4; radius: 2; color: screen.accent }
        }

        // ---- Bottom ----
        Row {
            id: dialogButtons
            visible: screen.dialog
            x: 22
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 22
            width: parent.width - 44
            spacing: 12
            PersonaPillButton {
                objectName: "profileDialogEdit"
                width: (parent.width - parent.spacing) / 2
                variant: "tonal"
                icon: "edit"
                text: AppLocalizations.current.text("edit")
                onClicked: screen.editRequested(screen.personaId)
            }
            PersonaPillButton {
                objectName: "profileDialogChat"
                width: (parent.width - parent.spacing) / 2
                icon: "chat_bubble"
                text: AppLocalizations.texts.chatHeaderFallbackTitle
                busy: profile.sending
                onClicked: profile.startChat("Hi")
            }
        }
        Item {
            id: composer
            objectName: "profileComposer"
            visible: !screen.dialog
            x: 16
            width: parent.width - 32
            height: 52
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 18
            Rectangle {
                id: fieldPill
                anchors.left: parent.left
                anchors.right: sendCircle.left
                anchors.rightMargin: 10
                height: parent.height
                radius: height / 2
                border.width: 1
                border.color: profile.glassEdge
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: profile.glassSheen }
                    GradientStop { position: 1; color: profile.glassFill }
                }
                TextField {
                    id: field
                    objectName: "profileComposerField"
                    anchors.fill: parent
                    anchors.leftMargin: 18
                    anchors.rightMargin: 12
                    enabled: !profile.sending
                    placeholderText: "Message this persona…"
                    placeholderTextColor: Qt.rgba(1, 1, 1, 0.7)
                    color: "white"
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyLarge
                    background: Item {}
                    onAccepted: profile.startChat(text)
                }
            }
            PersonaGlassCircle {
                id: sendCircle
                objectName: "profileSend"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                diameter: 48
                icon: "send"
                busy: profile.sending
                fill: profile.glassFill; sheen: profile.glassSheen; edge: profile.glassEdge; glow: profile.glassGlow
                onClicked: profile.startChat(field.text)
            }
        }
    }
}
