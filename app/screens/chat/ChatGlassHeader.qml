import QtQuick
import QtQuick.Controls
import Parvel.App

// The bar across the top of the chat: back button (when the screen can go
// back), the persona avatar that opens the persona & model panel, the
// chat/voice switch in the middle, and the options menu. A 2-px orange bar
// along the lower edge shows a model being loaded.
Item {
    id: header
    property string title: ""
    property string personaName: ""
    property string modelName: ""
    property string providerName: ""
    property string avatarInitial: "?"
    // A persona chat's avatar (PersonaAvatar's values), or null for the initial.
    property var persona: null
    // The chat's own persona can be viewed and edited from the info panel.
    property bool canViewPersona: false
    property bool canEditPersona: false
    signal viewPersonaRequested()
    signal editPersonaRequested()
    property bool showAvatar: true
    property bool voiceMode: false
    property var menuItems: []
    property bool isModelLoading: false
    property real modelLoadingProgress: -1
    property bool desktopShell: true
    property bool canGoBack: false
    property real topInset: 0
    signal backRequested()
    signal voiceModeChangeRequested(bool voice)
    signal menuItemSelected(string id)

    readonly property bool dark: ThemeProvider.theme.dark
    // The options menu and the persona & model panel; each is made when it
    // first opens.
    property bool menuOpen: false
    property bool infoOpen: false
    readonly property bool menuBadge: menuItems.some(function(item) { return item.showBadge })
    readonly property string badgeColor: {
        for (var i = 0; i < menuItems.length; ++i)
            if (menuItems[i].showBadge && menuItems[i].badgeColor.length > 0) return menuItems[i].badgeColor
        return ThemeProvider.theme.primary
    }
    // Both side boxes are as wide as the wider one, so the switch stays centred.
    readonly property real sideWidth: Math.max(canGoBack ? 102 : 50, 50)

    implicitHeight: 64 + topInset + (desktopShell ? 8 : 2)

    Rectangle {
        anchors.fill: parent
        visible: header.desktopShell
        color: header.dark ? AppPalette.shellDark : ThemeProvider.theme.surface
    }
    Rectangle {
        anchors.fill: parent
        visible: !header.desktopShell
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, header.dark ? 0.18 : 0.04) }
            GradientStop { position: 1; color: "transparent" }
        }
    }

    Item {
        id: row
        y: header.topInset
        x: 12
        width: parent.width - 24
        height: 64

        Row {
            id: leftGroup
            width: header.sideWidth
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            GlassCircleIconButton {
                objectName: "chatBackButton"
                visible: header.canGoBack
                diameter: 46
                icon: "arrow_back_ios_new"
                iconSize: 16
                iconColor: ThemeProvider.theme.onSurface
                tooltip: AppLocalizations.texts.backTooltip ?? "Back"
                anchors.verticalCenter: parent.verticalCenter
                onClicked: header.backRequested()
            }
            Rectangle {
                id: avatarRing
                objectName: "headerAvatarRing"
                width: 50; height: 50; radius: 25
                anchors.verticalCenter: parent.verticalCenter
                color: Qt.rgba(1, 1, 1, header.dark ? 0.08 : 0.5)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, header.dark ? 0.18 : 0.7)
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 3.5
                    radius: width / 2
                    color: header.showAvatar ? ThemeProvider.theme.primaryContainer : ThemeProvider.theme.surfaceVariant
                    PersonaAvatar {
                        objectName: "headerPersonaAvatar"
                        anchors.centerIn: parent
                        visible: header.showAvatar && header.persona !== null
                        radius: parent.width / 2
                        source: header.persona ? header.persona.source : ""
                        backgroundColor: header.persona && header.persona.hasColor
                                         ? Qt.rgba(header.persona.color.r, header.persona.color.g, header.persona.color.b, 0.2)
                                         : ThemeProvider.theme.primaryContainer
                        iconColor: header.persona && header.persona.hasColor ? header.persona.color
                                                                              : ThemeProvider.theme.onPrimaryContainer
                        focusX: header.persona ? header.persona.focusX : 0
                        focusY: header.persona ? header.persona.focusY : -0.28
                        zoom: header.persona ? header.persona.zoom : 1
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: header.showAvatar && header.persona === null
                        text: header.avatarInitial
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodyLarge + 2
                        font.weight: Font.Bold
                        color: ThemeProvider.theme.onPrimaryContainer
                    }
                    AppIcon {
                        anchors.centerIn: parent
                        visible: !header.showAvatar
                        name: "forum"
                        size: 20
                        color: ThemeProvider.theme.onSurfaceVariant
                    }
                }
                ToolTipArea { text: AppLocalizations.texts.personaAndModel ?? "" }
                TapHandler { onTapped: { header.menuOpen = false; header.infoOpen = !header.infoOpen } }
                KeyTap { radius: 25; onActivated: { header.menuOpen = false; header.infoOpen = !header.infoOpen } }
            }
        }

        ChatVoiceSwitch {
            objectName: "chatVoiceSwitch"
            anchors.centerIn: parent
            voiceMode: header.voiceMode
            desktopShell: header.desktopShell
            onModeRequested: function(voice) { header.voiceModeChangeRequested(voice) }
        }

        Item {
            width: header.sideWidth
            height: 50
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            GlassCircleIconButton {
                id: menuButton
                objectName: "chatOptionsButton"
                anchors.right: parent.right
                diameter: 50
                icon: header.menuOpen ? "close" : "more_horiz"
                iconSize: 24
                iconColor: ThemeProvider.theme.onSurface
                active: header.menuOpen
                tooltip: AppLocalizations.texts.chatOptions ?? ""
                onClicked: { header.infoOpen = false; header.menuOpen = !header.menuOpen }
            }
            Rectangle {
                visible: header.menuBadge
                width: 8; height: 8; radius: 4
                color: header.badgeColor
                x: menuButton.x + menuButton.width - 7
                y: -1
            }
        }
    }

    Rectangle {
        visible: header.isModelLoading
        anchors.bottom: parent.bottom
        width: parent.width
        height: 2
        color: "transparent"
        Rectangle {
            height: parent.height
            color: "orange"
            width: header.modelLoadingProgress >= 0 ? parent.width * Math.min(1, header.modelLoadingProgress) : parent.width * 0.3
            SequentialAnimation on x {
                running: header.isModelLoading && header.modelLoadingProgress < 0
                loops: Animation.Infinite
                NumberAnimation { from: 0; to: header.width * 0.7; duration: 900; easing.type: Easing.InOutQuad }
                NumberAnimation { from: header.width * 0.7; to: 0; duration: 900; easing.type: Easing.InOutQuad }
            }
        }
    }

    // The options menu and the persona & model panel are popups: a press outside
    // closes them and goes on to what it landed on (the composer takes it), a
    // press inside reaches nothing under them, and they take the keyboard while
    // open (arrows move between the entries, Escape closes). Each is made when
    // it first opens.
    component HeaderPanel: Popup {
        id: panel
        property bool wanted: false
        signal dismissed()
        visible: wanted
        onClosed: if (wanted) dismissed()
        modal: false
        dim: false
        focus: true
        padding: 0
        // A press on the button that opened it toggles it from there.
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        background: ChatGlassPanel {}
    }

    KeptLoader {
        id: menuLoader
        wanted: header.menuOpen
        sourceComponent: Component {
            HeaderPanel {
                id: menuPanel
                objectName: "chatOptionsMenu"
                parent: menuButton
                wanted: header.menuOpen
                onDismissed: header.menuOpen = false
                width: 256
                x: menuButton.width - width
                y: menuButton.height + 10
                onOpened: if (KeyboardFocus.shown) KeyboardFocus.moveWithin(menuColumn, 1)
                contentItem: Column {
                    id: menuColumn
                    focus: true
                    topPadding: 4
                    bottomPadding: 4
                    Keys.onUpPressed: KeyboardFocus.moveWithin(menuColumn, -1)
                    Keys.onDownPressed: KeyboardFocus.moveWithin(menuColumn, 1)
                    Keys.onPressed: function(event) {
                        if (event.key !== Qt.Key_Home && event.key !== Qt.Key_End) return
                        KeyboardFocus.moveWithin(menuColumn, event.key === Qt.Key_Home ? -1000 : 1000)
                        event.accepted = true
                    }
                    Repeater {
                        model: header.menuItems
                        delegate: Item {
                            required property var modelData
                            required property int index
                            width: 256
                            height: 48
                            opacity: modelData.enabled ? 1 : 0.55
                            Rectangle {
                                visible: index > 0
                                width: parent.width - 28; x: 14; height: 0.5
                                color: Qt.rgba(ThemeProvider.theme.outline.r, ThemeProvider.theme.outline.g, ThemeProvider.theme.outline.b, 0.18)
                            }
                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: 4
                                radius: 12
                                color: (tileHover.hovered || entryKeys.activeFocus) && modelData.enabled ? Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.07) : "transparent"
                            }
                            Row {
                                x: 14
                                spacing: 12
                                anchors.verticalCenter: parent.verticalCenter
                                AppIcon { name: modelData.icon; size: 20; color: ThemeProvider.theme.onSurface; anchors.verticalCenter: parent.verticalCenter }
                                Text {
                                    text: modelData.label
                                    width: 256 - 14 - 20 - 12 - 40
                                    elide: Text.ElideRight
                                    font.family: ThemeProvider.theme.fontFamily
                                    font.pixelSize: ThemeProvider.theme.bodyLarge
                                    font.weight: Font.DemiBold
                                    color: ThemeProvider.theme.onSurface
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                            Rectangle {
                                visible: modelData.showBadge
                                width: 8; height: 8; radius: 4
                                anchors.right: parent.right; anchors.rightMargin: 16
                                anchors.verticalCenter: parent.verticalCenter
                                color: modelData.badgeColor.length > 0 ? modelData.badgeColor : ThemeProvider.theme.primary
                            }
                            HoverHandler { id: tileHover }
                            TapHandler {
                                enabled: modelData.enabled
                                // The press is the entry's alone: a modal page under the chat (the
                                // picture library's) would otherwise take it from a passive grab.
                                gesturePolicy: TapHandler.ReleaseWithinBounds
                                onTapped: { header.menuOpen = false; header.menuItemSelected(modelData.id) }
                            }
                            KeyTap {
                                id: entryKeys
                                objectName: "chatOptionsEntry"
                                anchors.margins: 4
                                radius: 12
                                spread: 0
                                enabled: modelData.enabled
                                onActivated: { header.menuOpen = false; header.menuItemSelected(modelData.id) }
                            }
                        }
                    }
                }
            }
        }
    }

    KeptLoader {
        wanted: header.infoOpen
        sourceComponent: Component {
            HeaderPanel {
                id: infoPanel
                objectName: "chatInfoPanel"
                parent: avatarRing
                wanted: header.infoOpen
                onDismissed: header.infoOpen = false
                width: 260
                x: 0
                y: avatarRing.height + 10
                onOpened: if (KeyboardFocus.shown) KeyboardFocus.moveWithin(infoColumn, 1)
                contentItem: Item {
                    focus: true
                    implicitHeight: infoColumn.implicitHeight + 26
                    Column {
                        id: infoColumn
                        x: 14; y: 14
                        width: parent.width - 28
                        spacing: 10
                        Row {
                            width: parent.width
                            spacing: 4
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width - (viewPersona.visible ? viewPersona.width + 4 : 0)
                                       - (editPersona.visible ? editPersona.width + 4 : 0)
                                anchors.verticalCenter: parent.verticalCenter
                                text: header.title
                                elide: Text.ElideRight
                                font.family: ThemeProvider.theme.fontFamily
                                font.pixelSize: ThemeProvider.theme.bodyLarge
                                font.weight: Font.DemiBold
                                color: ThemeProvider.theme.onSurface
                            }
                            PersonaIconButton {
                                id: viewPersona
                                objectName: "headerViewPersona"
                                visible: header.canViewPersona
                                icon: "visibility"
                                iconSize: 20
                                iconColor: ThemeProvider.theme.primary
                                onClicked: { header.infoOpen = false; header.viewPersonaRequested() }
                            }
                            PersonaIconButton {
                                id: editPersona
                                objectName: "headerEditPersona"
                                visible: header.canEditPersona
                                icon: "edit"
                                iconSize: 20
                                onClicked: { header.infoOpen = false; header.editPersonaRequested() }
                            }
                        }
                        ChatInfoRow { width: parent.width; icon: "person"; label: AppLocalizations.texts.personaLabel ?? ""; value: header.personaName }
                        ChatInfoRow { width: parent.width; icon: "memory"; label: AppLocalizations.texts.model ?? ""; value: header.modelName; detail: header.providerName }
                    }
                }
            }
        }
    }
}
