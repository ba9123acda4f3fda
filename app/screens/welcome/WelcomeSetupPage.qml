import QtQuick
import QtQuick.Controls
import Parvel.App

// The wizard's first page: download an on-device model or connect a server.
Item {
    id: page
    property WelcomeWizardModel model: null
    property WizardTone tone: WizardTone {}
    readonly property var t: AppLocalizations.texts

    // The room the floating "Continue" takes at the bottom of the list.
    readonly property real buttonRoom: 108
    // A card that opens is scrolled into view with what it holds, above the
    // floating button, as far as its own title stays in sight; its content
    // comes in as it grows, so the card is followed until the person scrolls.
    property Item revealing: null
    function follow(card) {
        page.revealing = card.expanded ? card : null
        if (card.expanded) page.reveal(card)
    }
    function reveal(card) {
        const top = column.y + card.y
        const bottom = top + card.implicitHeight
        const visible = flick.height - page.buttonRoom
        if (bottom <= flick.contentY + visible) return
        const grown = flick.contentHeight + card.implicitHeight - card.height
        const wanted = Math.min(bottom - visible, top - 12, Math.max(0, grown - flick.height))
        if (wanted <= flick.contentY) return
        revealMove.to = wanted
        revealMove.restart()
    }
    NumberAnimation { id: revealMove; target: flick; property: "contentY"; duration: 250; easing.type: Easing.InOutQuad }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + page.buttonRoom
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        onMovementStarted: page.revealing = null
        Column {
            id: column
            x: Math.max(20, (flick.width - width) / 2)
            y: 24
            width: Math.min(560, flick.width - 40)
            spacing: 14
            Text {
                width: parent.width
                text: page.t.welcomeWizardSetupTitleBeginner ?? ""
                wrapMode: Text.Wrap
                color: page.tone.text
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.headlineSmall
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                text: page.t.welcomeWizardSetupSubtitleBeginner ?? ""
                wrapMode: Text.Wrap
                color: page.tone.muted
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
            }
            Item { width: 1; height: 4 }
            // The system's own model, where it can be had (it takes no space elsewhere).
            AppleIntelligenceCard {
                width: parent.width
                settingsProvider: page.model ? page.model.settingsProvider : null
            }
            WizardChoiceCard {
                id: onDeviceCard
                width: parent.width
                icon: "download"
                title: page.t.onboardingDownloadModelTitle ?? ""
                subtitle: page.t.onboardingDownloadModelSubtitle ?? ""
                status: page.model ? (page.model.onDeviceStatus.text ?? "") : ""
                statusColor: page.model && (page.model.onDeviceStatus.color ?? "").length > 0
                             ? page.model.onDeviceStatus.color : page.tone.text
                expanded: page.model ? page.model.onDeviceExpanded : false
                onToggled: if (page.model) page.model.toggleOnDevice()
                onExpandedChanged: page.follow(onDeviceCard)
                onImplicitHeightChanged: if (page.revealing === onDeviceCard) page.reveal(onDeviceCard)
                // A card's content is made when the card first opens, then kept.
                KeptLoader {
                    width: parent.width
                    wanted: page.model ? page.model.onDeviceExpanded : false
                    sourceComponent: Column {
                        spacing: 10
                        // Without a suggestion for this machine the spinner would turn for ever.
                        Text {
                            visible: page.model ? page.model.deviceProbed && !page.model.picksKnown : false
                            width: parent.width
                            text: page.t.getStartedNoFit ?? ""
                            wrapMode: Text.Wrap
                            color: page.tone.muted
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodySmall + 1
                        }
                        WizardSpinner {
                            visible: !page.model || !page.model.deviceProbed
                            anchors.horizontalCenter: parent.horizontalCenter
                            size: 20
                            color: page.tone.muted
                        }
                        // By count: a card stays the same item while its download
                        // moves on, so the one holding the focus keeps it.
                        Repeater {
                            model: page.model ? page.model.pickCards.length : 0
                            delegate: WizardPickCard {
                                required property int index
                                width: parent ? parent.width : 0
                                entry: page.model ? (page.model.pickCards[index] ?? ({})) : ({})
                                onActivated: page.model.pickOnDevice(entry.id)
                                onStopRequested: page.model.stopDownload(entry.id)
                            }
                        }
                    }
                }
                Item { width: 1; height: 2 }
            }
            WizardChoiceCard {
                id: connectCard
                width: parent.width
                icon: "desktop_windows"
                title: page.t.onboardingConnectComputerTitle ?? ""
                subtitle: page.t.onboardingConnectComputerSubtitle ?? ""
                status: page.model ? page.model.connectStatus : ""
                statusColor: page.tone.green
                busy: page.model ? page.model.scanning && page.model.connectStatus.length === 0 : false
                expanded: page.model ? page.model.connectExpanded : false
                onToggled: if (page.model) page.model.toggleConnect()
                onExpandedChanged: page.follow(connectCard)
                onImplicitHeightChanged: if (page.revealing === connectCard) page.reveal(connectCard)
                KeptLoader {
                    width: parent.width
                    wanted: page.model ? page.model.connectExpanded : false
                    sourceComponent: Column {
                        spacing: 10
                        // By count: a card stays the same item when it turns
                        // connected, so the focus stays on it after its sheet.
                        Repeater {
                            model: page.model ? page.model.providerCards.length : 0
                            delegate: WizardProviderCard {
                                required property int index
                                width: parent ? parent.width : 0
                                entry: page.model ? (page.model.providerCards[index] ?? ({})) : ({})
                                onActivated: page.model.openProvider(entry.kind)
                            }
                        }
                    }
                }
                Item { width: 1; height: 2 }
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
    WizardPressGuard { anchors.fill: continueButton }
    ChatButton {
        id: continueButton
        objectName: "wizardContinue"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 28
        width: Math.max(168, Math.min(220, implicitWidth))
        kind: "filled"
        text: page.t.continueAction ?? "Continue"
        onClicked: if (page.model) page.model.next()
    }
}
