import QtQuick
import QtQuick.Controls
import Parvel.App

// The wizard's second page: theme, text and button size, chat style; every
// change is saved at once. Its bottom bar finishes the wizard.
Item {
    id: page
    property WelcomeWizardModel model: null
    property WizardTone tone: WizardTone {}
    readonly property var t: AppLocalizations.texts
    readonly property bool following: page.model ? (page.model.followCard.id ?? "").length > 0 : false

    component Heading: Text {
        width: parent ? parent.width : 0
        wrapMode: Text.Wrap
        color: page.tone.text
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.titleLarge - 2
        font.weight: Font.Bold
    }
    component SizeSlider: Column {
        id: sizeRow
        property string label: ""
        property real value: 14
        signal moved(real value)
        width: parent ? parent.width : 0
        spacing: 2
        Row {
            width: parent.width
            Text {
                width: parent.width - valueText.width
                text: sizeRow.label
                color: page.tone.text
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall + 1
            }
            Text {
                id: valueText
                text: Math.round(sizeRow.value)
                color: page.tone.muted
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall + 1
            }
        }
        Slider {
            id: slider
            width: parent.width
            height: 28
            from: 10
            to: 24
            stepSize: 1
            snapMode: Slider.SnapAlways
            value: Math.max(10, Math.min(24, sizeRow.value))
            onMoved: sizeRow.moved(value)
            // Drawn here: the platform style's handle images outlive the window at quit.
            background: Rectangle {
                x: slider.leftPadding
                y: slider.topPadding + slider.availableHeight / 2 - height / 2
                width: slider.availableWidth
                height: 4
                radius: 2
                color: page.tone.border
                Rectangle { width: slider.visualPosition * parent.width; height: parent.height; radius: 2; color: ThemeProvider.theme.primary }
            }
            handle: Rectangle {
                x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                y: slider.topPadding + slider.availableHeight / 2 - height / 2
                width: 18
                height: 18
                radius: 9
                color: ThemeProvider.theme.primary
                border.width: 2
                border.color: page.tone.sheet
                // The keyboard's ring around the handle while the slider holds the focus.
                FocusRing {
                    target: parent
                    radius: 9
                    background: page.tone.sheet
                    visible: slider.visualFocus
                }
            }
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + (page.following ? 200 : 108)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        // One column; on a wide window two, the chat style beside the theme
        // and sizes, so that the whole page shows above the bottom bar.
        Item {
            id: column
            readonly property bool twoColumns: flick.width >= 1000
            readonly property real sectionWidth: twoColumns ? Math.min(440, (flick.width - 64) / 2)
                                                            : Math.min(560, flick.width - 40)
            x: Math.max(20, (flick.width - width) / 2)
            y: 24
            width: twoColumns ? 2 * sectionWidth + 24 : sectionWidth
            implicitHeight: twoColumns ? Math.max(looks.implicitHeight, style.implicitHeight)
                                       : looks.implicitHeight + 20 + style.implicitHeight
            Column {
                id: looks
                width: column.sectionWidth
                spacing: 14
                Heading { text: page.t.welcomeWizardThemeTitle ?? "" }
                Text {
                    width: parent.width
                    text: page.t.welcomeWizardThemeSubtitle ?? ""
                    wrapMode: Text.Wrap
                    color: page.tone.muted
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                }
                Row {
                    width: parent.width
                    spacing: 12
                    WizardThemeTile {
                        width: (parent.width - 12) / 2
                        icon: "light_mode"
                        label: page.t.themeLight ?? ""
                        selected: page.model ? page.model.themeMode === "light" : false
                        onActivated: page.model.setThemeMode("light")
                    }
                    WizardThemeTile {
                        width: (parent.width - 12) / 2
                        icon: "dark_mode"
                        label: page.t.themeDark ?? ""
                        selected: page.model ? page.model.themeMode === "dark" : false
                        onActivated: page.model.setThemeMode("dark")
                    }
                }
                WizardThemeTile {
                    width: parent.width
                    wide: true
                    icon: "brightness_auto"
                    label: page.t.themeSystem ?? ""
                    selected: page.model ? page.model.themeMode === "system" : false
                    onActivated: page.model.setThemeMode("system")
                }
                Item { width: 1; height: 6 }
                Heading { text: page.t.welcomeWizardAppearanceTitle ?? "" }
                Rectangle {
                    width: parent.width
                    height: panel.implicitHeight + 28
                    radius: 20
                    color: page.tone.fill
                    border.width: 1
                    border.color: page.tone.border
                    Column {
                        id: panel
                        x: 14
                        y: 14
                        width: parent.width - 28
                        spacing: 10
                        Rectangle {
                            width: parent.width
                            height: preview.implicitHeight + 24
                            radius: 14
                            color: page.tone.strongFill
                            Text {
                                id: preview
                                x: 12
                                y: 12
                                width: parent.width - 24 - icons.width - 8
                                text: page.t.welcomeWizardAppearancePreviewMessage ?? ""
                                wrapMode: Text.Wrap
                                lineHeight: 1.35
                                color: page.tone.text
                                font.family: ThemeProvider.theme.fontFamily
                                font.pixelSize: page.model ? page.model.chatFontSize : ThemeProvider.theme.bodyMedium
                            }
                            Row {
                                id: icons
                                anchors.right: parent.right
                                anchors.rightMargin: 12
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 6
                                AppIcon { name: "thumb_up"; size: page.model ? page.model.chatIconSize : 14; color: page.tone.muted }
                                AppIcon { name: "content_copy"; size: page.model ? page.model.chatIconSize : 14; color: page.tone.muted }
                            }
                        }
                        SizeSlider {
                            label: page.t.fontSizeLabel ?? ""
                            value: page.model ? page.model.chatFontSize : 14
                            onMoved: function(v) { page.model.setChatFontSize(v) }
                        }
                        SizeSlider {
                            label: page.t.iconSizeLabel ?? ""
                            value: page.model ? page.model.chatIconSize : 14
                            onMoved: function(v) { page.model.setChatIconSize(v) }
                        }
                    }
                }
            }
            Column {
                id: style
                objectName: "lookChatStyle"
                x: column.twoColumns ? column.sectionWidth + 24 : 0
                y: column.twoColumns ? 0 : looks.implicitHeight + 20
                width: column.sectionWidth
                spacing: 14
                Heading { text: page.t.onboardingChatStyleTitle ?? "" }
                Row {
                    width: parent.width
                    spacing: 12
                    WizardChatStyleTile {
                        width: (parent.width - 12) / 2
                        fullWidth: true
                        selected: page.model ? page.model.fullWidth : false
                        title: page.t.onboardingChatStyleFullWidth ?? ""
                        hint: page.t.onboardingChatStyleFullWidthHint ?? ""
                        onActivated: page.model.pickChatStyle(true)
                    }
                    WizardChatStyleTile {
                        width: (parent.width - 12) / 2
                        fullWidth: false
                        selected: page.model ? !page.model.fullWidth : true
                        title: page.t.onboardingChatStyleBubbles ?? ""
                        hint: page.t.onboardingChatStyleBubblesHint ?? ""
                        onActivated: page.model.pickChatStyle(false)
                    }
                }
            }
        }
    }
    // The list fades out under the floating buttons.
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 96
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(page.tone.sheet.r, page.tone.sheet.g, page.tone.sheet.b, 0) }
            GradientStop { position: 0.6; color: page.tone.sheet }
        }
    }
    WizardPickCard {
        visible: page.following
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 20
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 76
        entry: page.model ? page.model.followCard : ({})
        onActivated: page.model.retryFollowed()
        onStopRequested: page.model.stopDownload(page.model.followCard.id)
    }
    Item {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        height: 44
        WizardRoundButton {
            x: 20
            icon: "restart_alt"
            iconColor: page.tone.text
            anchors.verticalCenter: parent.verticalCenter
            tooltip: page.t.reset ?? ""
            onClicked: page.model.resetLookAndFeel()
        }
        ChatButton {
            objectName: "wizardFinish"
            anchors.centerIn: parent
            width: Math.max(168, Math.min(220, implicitWidth))
            kind: "filled"
            text: page.t.welcomeWizardFinish ?? ""
            enabled: page.model ? !page.model.finishing : false
            onClicked: page.model.next()
        }
    }
}
