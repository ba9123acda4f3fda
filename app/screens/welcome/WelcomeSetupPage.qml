import QtQuick
import QtQuick.Controls
import Parvel.App

// The wizard's first page: download an on-device model or connect a server.
Item {
    id: page
    property WelcomeWizardModel model: null
    property WizardTone tone: WizardTone {}
    readonly property var t: AppLocalizations.texts

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 108
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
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
                width: parent.width
                icon: "download"
                title: page.t.onboardingDownloadModelTitle ?? ""
                subtitle: page.t.onboardingDownloadModelSubtitle ?? ""
                status: page.model ? (page.model.onDeviceStatus.text ?? "") : ""
                statusColor: page.model && (page.model.onDeviceStatus.color ?? "").length > 0
                             ? page.model.onDeviceStatus.color : page.tone.text
                expanded: page.model ? page.model.onDeviceExpanded : false
                onToggled: if (page.model) page.model.toggleOnDevice()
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
                        Repeater {
                            model: page.model ? page.model.pickCards : []
                            delegate: WizardPickCard {
                                required property var modelData
                                width: parent ? parent.width : 0
                                entry: modelData
                                onActivated: page.model.pickOnDevice(modelData.id)
                                onStopRequested: page.model.stopDownload(modelData.id)
                            }
                        }
                    }
                }
                Item { width: 1; height: 2 }
            }
            WizardChoiceCard {
                width: parent.width
                icon: "desktop_windows"
                title: page.t.onboardingConnectComputerTitle ?? ""
                subtitle: page.t.onboardingConnectComputerSubtitle ?? ""
                status: page.model ? page.model.connectStatus : ""
                statusColor: page.tone.green
                busy: page.model ? page.model.scanning && page.model.connectStatus.length === 0 : false
                expanded: page.model ? page.model.connectExpanded : false
                onToggled: if (page.model) page.model.toggleConnect()
                KeptLoader {
                    width: parent.width
                    wanted: page.model ? page.model.connectExpanded : false
                    sourceComponent: Column {
                        spacing: 10
                        Repeater {
                            model: page.model ? page.model.providerCards : []
                            delegate: WizardProviderCard {
                                required property var modelData
                                width: parent ? parent.width : 0
                                entry: modelData
                                onActivated: page.model.openProvider(modelData.kind)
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
