import QtQuick
import QtQuick.Controls
import Parvel.App

// How the app and its chats look: theme and mode, low battery and glass, the
// wallpaper, pictures, expression sprites, chat text with a sample chat, and
// the Enter key. With `focusFullWidth` the full-width row scrolls into view once.
GlassSettingsScaffold {
    id: screen
    objectName: "appearanceSettings"
    property SettingsProvider settingsProvider: null
    property bool focusFullWidth: false
    readonly property appearancePageView view: page.view
    readonly property alias model: page
    signal themesRequested()
    title: AppLocalizations.current.text("appearance")

    AppearanceSettingsModel {
        id: page
        settingsProvider: screen.settingsProvider
    }

    // The themes page over the whole window.
    Popup {
        id: themesPage
        objectName: "themesPage"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        background: Rectangle { color: ThemeProvider.theme.surface }
        Loader {
            anchors.fill: parent
            active: themesPage.opened
            sourceComponent: ThemeSettingsScreen {
                settingsProvider: screen.settingsProvider
                onBack: Qt.callLater(themesPage.close)
            }
        }
    }

    component SectionLabel: Text {
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.titleSmall
        font.weight: Font.Bold
        color: ThemeProvider.theme.onSurface
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: form.implicitHeight + 32
        clip: true
        NumberAnimation { id: focusScroll; target: scroller; property: "contentY"; duration: 380; easing.type: Easing.OutCubic }
        Component.onCompleted: if (screen.focusFullWidth) Qt.callLater(function() {
            const y = fullWidthRow.mapToItem(form, 0, 0).y - scroller.height * 0.2
            focusScroll.to = Math.max(0, Math.min(y, scroller.contentHeight - scroller.height))
            focusScroll.start()
        })
        DesktopSettingsForm {
            id: form
            width: parent.width
            maximumWidth: 880
            implicitHeight: body.implicitHeight + 44
            Column {
                id: body
                x: 16; y: 12
                width: parent.width - 32
                spacing: 16

                SettingsTwoColumn {
                    width: parent.width
                    first: lookGroup
                    second: wallpaperGroup
                }
                Column {
                    id: lookGroup
                    spacing: 8
                    SectionLabel { text: AppLocalizations.texts.welcomeWizardTitleLookAndFeel }
                    GlassSettingsCard {
                        width: parent.width
                        Column {
                            width: parent.width
                            DesktopPreferenceRow {
                                objectName: "themeRow"
                                width: parent.width
                                icon: "palette"
                                title: screen.view.themeName
                                subtitle: screen.view.themeDescription
                                tappable: true
                                onTapped: {
                                    screen.themesRequested()
                                    themesPage.open()
                                }
                                AppIcon { name: "chevron_right"; size: 20; color: ThemeProvider.theme.onSurfaceVariant }
                            }
                            Column {
                                x: 12
                                width: parent.width - 24
                                spacing: 6
                                Text { text: AppLocalizations.current.text("themeSection"); font.pixelSize: ThemeProvider.theme.labelSmall; color: ThemeProvider.theme.onSurfaceVariant }
                                AppearanceSegments {
                                    objectName: "themeMode"
                                    entries: [{ value: "system", text: AppLocalizations.current.text("themeSystem") },
                                              { value: "light", text: AppLocalizations.current.text("themeLight") },
                                              { value: "dark", text: AppLocalizations.current.text("themeDark") }]
                                    value: screen.view.themeMode
                                    onChosen: v => page.setThemeMode(v)
                                }
                                Row {
                                    visible: screen.view.themeWarning.length > 0
                                    spacing: 6
                                    AppIcon { name: "info_outline"; size: 14; color: ThemeProvider.theme.onSurfaceVariant }
                                    Text { objectName: "themeWarning"; text: screen.view.themeWarning; font.pixelSize: ThemeProvider.theme.bodySmall; color: ThemeProvider.theme.onSurfaceVariant; wrapMode: Text.Wrap; width: body.width - 60 }
                                }
                            }
                            AppearanceSwitchRow {
                                objectName: "lowBatteryRow"
                                visible: screen.view.showLowBatteryMode
                                width: parent.width
                                icon: "battery_saver"
                                title: AppLocalizations.current.text("lowBatteryModeLabel")
                                subtitle: AppLocalizations.current.text("lowBatteryModeSubtitle")
                                checked: screen.view.lowBatteryMode
                                onToggled: on => page.setToggle("lowBatteryMode", on)
                            }
                            AppearanceSwitchRow {
                                objectName: "glassRow"
                                width: parent.width
                                icon: "blur_on"
                                title: AppLocalizations.current.text("glassEffectsLabel")
                                subtitle: AppLocalizations.current.text("glassEffectsSubtitle")
                                checked: screen.view.glassEffects
                                switchEnabled: screen.view.glassEnabled
                                onToggled: on => page.setToggle("glassEffects", on)
                            }
                        }
                    }
                }
                Column {
                    id: wallpaperGroup
                    spacing: 8
                    SectionLabel { text: AppLocalizations.texts.appearanceChatWallpaperGroup ?? "" }
                    GlassSettingsCard {
                        width: parent.width
                        Column {
                            width: parent.width
                            Rectangle {
                                id: preview
                                width: parent.width
                                height: width * 9 / 16
                                radius: 12
                                clip: true
                                gradient: Gradient {
                                    orientation: Gradient.Vertical
                                    GradientStop { position: 0; color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.35) }
                                    GradientStop { position: 0.5; color: Qt.rgba(ThemeProvider.theme.tertiary.r, ThemeProvider.theme.tertiary.g, ThemeProvider.theme.tertiary.b, 0.25) }
                                    GradientStop { position: 1; color: ThemeProvider.theme.surfaceContainerHighest }
                                }
                                Image {
                                    anchors.fill: parent
                                    visible: screen.view.hasWallpaper
                                    source: visible ? screen.view.wallpaper.source : ""
                                    fillMode: Image.PreserveAspectCrop
                                    asynchronous: true
                                    cache: false
                                    sourceSize.width: width
                                }
                                Rectangle { anchors.fill: parent; visible: screen.view.hasWallpaper; color: "black"; opacity: screen.view.wallpaperDim / 100 }
                                AppIcon { anchors.centerIn: parent; visible: !screen.view.hasWallpaper; name: "wallpaper"; size: 48; color: ThemeProvider.theme.onSurfaceVariant }
                                Rectangle {
                                    anchors.bottom: parent.bottom
                                    width: parent.width
                                    height: 52
                                    color: Qt.rgba(0, 0, 0, 0.28)
                                    Column {
                                        x: 12
                                        anchors.verticalCenter: parent.verticalCenter
                                        Text { text: AppLocalizations.current.text("chatBackground"); color: "white"; font.weight: Font.Bold; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodyMedium }
                                        Text { text: AppLocalizations.current.text(screen.view.hasWallpaper ? "chatBackgroundChangePhoto" : "chatBackgroundSubtitle"); color: "white"; font.pixelSize: ThemeProvider.theme.bodySmall }
                                    }
                                    Row {
                                        anchors.right: parent.right
                                        anchors.rightMargin: 8
                                        anchors.verticalCenter: parent.verticalCenter
                                        BubbleAction { objectName: "wallpaperPick"; icon: "photo_library"; label: AppLocalizations.current.text("chatBackground"); tint: "white"; size: 22; onActivated: wallpaperPicker.open() }
                                        BubbleAction { objectName: "wallpaperRemove"; visible: screen.view.wallpaper.stored; icon: "close"; label: AppLocalizations.texts.removeLabel; tint: "white"; size: 22; onActivated: page.removePicture("wallpaper") }
                                    }
                                }
                                TapHandler { onTapped: wallpaperPicker.open() }
                                KeyTap { onActivated: wallpaperPicker.open() }
                            }
                            DesktopSliderField {
                                objectName: "wallpaperDim"
                                icon: "opacity"
                                width: parent.width
                                enabled: screen.view.hasWallpaper
                                label: AppLocalizations.current.text("darkOverlay")
                                description: AppLocalizations.current.text("darkOverlayDescription")
                                valueText: screen.view.wallpaperDimText
                                value: screen.view.wallpaperDim
                                minimum: 0
                                maximum: 100
                                divisions: 20
                                onMoved: v => page.setSlider("wallpaperDim", v)
                            }
                        }
                    }
                }
                AppFileDialog {
                    id: wallpaperPicker
                    nameFilters: ["Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.heic)"]
                    onAccepted: page.pickPicture("wallpaper", selectedFile)
                }

                SectionLabel { text: AppLocalizations.texts.appearancePicturesGroup ?? "" }
                GlassSettingsCard {
                    width: parent.width
                    Column {
                        width: parent.width
                        AppearanceSwitchRow {
                            objectName: "hideAvatarsRow"
                            width: parent.width
                            icon: "hide_image"
                            title: AppLocalizations.current.text("hideAvatarsLabel")
                            subtitle: AppLocalizations.current.text("hideAvatarsSubtitle")
                            checked: screen.view.hideAvatars
                            onToggled: on => page.setToggle("hideAvatars", on)
                        }
                        Column {
                            objectName: "pictureRows"
                            width: parent.width
                            enabled: !screen.view.hideAvatars
                            opacity: enabled ? 1 : 0.4
                            Behavior on opacity { NumberAnimation { duration: 180 } }
                            AppearanceSwitchRow {
                                width: parent.width
                                icon: "account_circle"
                                title: AppLocalizations.current.text("chatHeaderAvatarLabel")
                                subtitle: AppLocalizations.current.text("chatHeaderAvatarSubtitle")
                                checked: screen.view.showChatHeaderAvatar
                                onToggled: on => page.setToggle("showChatHeaderAvatar", on)
                            }
                            AppearanceSwitchRow {
                                width: parent.width
                                icon: "vertical_align_top"
                                title: AppLocalizations.current.text("avatarAboveMessageLabel")
                                subtitle: AppLocalizations.current.text("avatarAboveMessageSubtitle")
                                checked: screen.view.avatarAboveMessage
                                onToggled: on => page.setToggle("avatarAboveMessage", on)
                            }
                            DesktopSliderField {
                                objectName: "avatarRadius"
                                icon: "photo_size_select_large"
                                visible: screen.view.advanced
                                width: parent.width
                                label: AppLocalizations.current.text("bubbleAvatarSizeLabel")
                                valueText: screen.view.avatarRadiusText
                                value: screen.view.avatarRadius
                                minimum: 14
                                maximum: 32
                                divisions: 18
                                onMoved: v => page.setSlider("avatarRadius", v)
                            }
                            AppearancePictureRow {
                                objectName: "pictureRow_user"
                                width: parent.width
                                entry: screen.view.userAvatar
                                icon: "person"
                                title: AppLocalizations.current.text("userAvatarLabel")
                                subtitle: AppLocalizations.current.text("yourProfilePicture")
                                onPicked: file => page.pickPicture("user", file)
                                onRemoved: page.removePicture("user")
                            }
                            AppearancePictureRow {
                                objectName: "pictureRow_assistant"
                                width: parent.width
                                entry: screen.view.assistantAvatar
                                icon: "smart_toy"
                                title: AppLocalizations.current.text("assistantAvatarLabel")
                                subtitle: AppLocalizations.current.text("aiAssistantPicture")
                                onPicked: file => page.pickPicture("assistant", file)
                                onRemoved: page.removePicture("assistant")
                            }
                        }
                    }
                }

                GlassSettingsCard {
                    width: parent.width
                    DesktopPreferenceRow {
                        width: parent.width
                        icon: "theater_comedy"
                        title: AppLocalizations.current.text("appearanceExpressionSprites")
                        subtitle: AppLocalizations.current.text("betaBadge") + " · " + AppLocalizations.current.text("appearanceExpressionSpritesSubtitle")
                        ComboBox {
                            objectName: "spriteMode"
                            readonly property var values: ["both", "panel", "avatar", "off"]
                            model: [AppLocalizations.current.text("expressionSpriteModeBoth"), AppLocalizations.current.text("expressionSpriteModePanel"),
                                    AppLocalizations.current.text("expressionSpriteModeAvatar"), AppLocalizations.current.text("off")]
                            currentIndex: values.indexOf(screen.view.expressionSpriteMode)
                            onActivated: index => page.setExpressionSpriteMode(values[index])
                        }
                    }
                }

                SectionLabel { text: AppLocalizations.texts.appearanceChatTextGroup ?? "" }
                GlassSettingsCard {
                    width: parent.width
                    Column {
                        width: parent.width
                        AppearanceSwitchRow {
                            id: fullWidthRow
                            objectName: "fullWidthRow"
                            width: parent.width
                            icon: "width_full"
                            title: AppLocalizations.current.text("fullWidthAssistantLabel")
                            subtitle: AppLocalizations.current.text("fullWidthAssistantSubtitle")
                            checked: screen.view.fullWidthAssistant
                            onToggled: on => page.setToggle("fullWidthAssistant", on)
                        }
                        DesktopSliderField {
                            width: parent.width
                            icon: "format_size"
                            label: AppLocalizations.current.text("fontSizeLabel")
                            valueText: screen.view.fontSizeText
                            value: screen.view.fontSize
                            minimum: 10
                            maximum: 24
                            divisions: 14
                            onMoved: v => page.setSlider("fontSize", v)
                        }
                        AppearanceSampleChat {
                            x: 12
                            width: parent.width - 24
                            view: screen.view
                        }
                        DesktopSliderField {
                            visible: screen.view.advanced
                            width: parent.width
                            icon: "straighten"
                            label: AppLocalizations.current.text("iconSizeLabel")
                            valueText: screen.view.iconSizeText
                            value: screen.view.iconSize
                            minimum: 10
                            maximum: 24
                            divisions: 14
                            onMoved: v => page.setSlider("iconSize", v)
                        }
                        AppearanceSwitchRow {
                            visible: screen.view.advanced
                            width: parent.width
                            icon: "south"
                            title: AppLocalizations.current.text("autoScrollStreaming")
                            subtitle: AppLocalizations.current.text("autoScrollStreamingSubtitle")
                            checked: screen.view.autoScroll
                            onToggled: on => page.setToggle("autoScroll", on)
                        }
                        AppearanceSwitchRow {
                            visible: screen.view.advanced
                            width: parent.width
                            icon: "lightbulb"
                            title: AppLocalizations.current.text("showChatStarters")
                            subtitle: AppLocalizations.current.text("showChatStartersSubtitle")
                            checked: screen.view.showChatStarters
                            onToggled: on => page.setToggle("showChatStarters", on)
                        }
                        AppearanceSwitchRow {
                            visible: screen.view.advanced
                            width: parent.width
                            icon: "keyboard"
                            title: AppLocalizations.current.text("useLegacyComposer")
                            subtitle: AppLocalizations.current.text("useLegacyComposerSubtitle")
                            checked: screen.view.legacyComposer
                            onToggled: on => page.setToggle("legacyComposer", on)
                        }
                        DesktopPreferenceRow {
                            width: parent.width
                            icon: "keyboard_return"
                            title: AppLocalizations.current.text("enterKeyBehaviorLabel")
                            subtitle: screen.view.enterKeyDescription
                            AppearanceSegments {
                                objectName: "enterKey"
                                entries: [{ value: "auto", text: AppLocalizations.current.text("auto") },
                                          { value: "send", text: AppLocalizations.current.text("sendLabel") },
                                          { value: "newline", text: AppLocalizations.current.text("newLineLabel") }]
                                value: screen.view.enterKeyBehavior
                                onChosen: v => page.setEnterKeyBehavior(v)
                            }
                        }
                    }
                }
            }
        }
    }
}
