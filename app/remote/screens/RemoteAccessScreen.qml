import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// Pairing with a home host, the path requests take, the connection test and
// the host's back-ends, home sync and unpairing.
GlassSettingsScaffold {
    id: screen
    property SettingsProvider settingsProvider: null
    title: AppLocalizations.current.text("remoteAccess")

    RemoteAccessScreenModel {
        id: remote
        objectName: "remoteScreenModel"
        settingsProvider: screen.settingsProvider
        onMessage: function(text) { GlassToast.show("info", text) }
        onToast: function(text, icon) {
            GlassToast.show(icon, text, icon === "error" ? ThemeProvider.theme.error : ThemeProvider.theme.primary)
        }
        onPersonaPickerRequested: personaPicker.active = true
        onHomeSyncOfferDue: Qt.callLater(function() { homeSyncOptIn.model.offer() })
        onUpgradeOffered: function(title, text, primaryLabel, secondaryLabel) {
            upgradeDialog.heading = title
            upgradeDialog.body = text
            upgradeDialog.primaryLabel = primaryLabel
            upgradeDialog.secondaryLabel = secondaryLabel
            upgradeDialog.open()
        }
    }
    Component.onCompleted: Qt.callLater(remote.refreshOnShow)

    Flickable {
        id: list
        anchors.fill: parent
        contentHeight: form.implicitHeight + 48
        clip: true

        DesktopSettingsForm {
            id: form
            width: list.width
            maximumWidth: 720
            implicitHeight: body.implicitHeight + 36
            Column {
                id: body
                x: 16; y: 20
                width: parent.width - 32
                spacing: 12

                RowLayout {
                    width: parent.width
                    Text {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: "Connect this phone to Parvel Zudu, LM Studio, or Ollama on your computer with a QR code."
                        color: ThemeProvider.theme.onSurfaceVariant
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodyMedium
                    }
                    ChatButton {
                        objectName: "remoteUnpair"
                        visible: remote.paired
                        kind: "outlined"
                        danger: true
                        text: AppLocalizations.current.text("unpair")
                        icon: "link_off"
                        onClicked: unpairDialog.open()
                    }
                }

                // Status card.
                GlassSettingsCard {
                    objectName: "remoteStatusCard"
                    width: parent.width
                    padding: 16
                    Column {
                        width: parent.width
                        spacing: 10
                        Row {
                            width: parent.width
                            spacing: 14
                            AppIcon {
                                name: remote.statusIcon
                                size: 32
                                color: !remote.paired ? ThemeProvider.theme.onSurfaceVariant
                                       : remote.active ? ThemeProvider.theme.primary : AppPalette.materialOrange
                            }
                            Column {
                                width: parent.width - 46
                                spacing: 4
                                Text {
                                    objectName: "remoteStatusTitle"
                                    width: parent.width
                                    wrapMode: Text.Wrap
                                    text: remote.statusTitle
                                    color: remote.active ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurface
                                    font.family: ThemeProvider.theme.fontFamily
                                    font.pixelSize: ThemeProvider.theme.titleMedium
                                    font.weight: Font.DemiBold
                                }
                                Text {
                                    width: parent.width
                                    wrapMode: Text.Wrap
                                    text: remote.statusText
                                    color: ThemeProvider.theme.onSurfaceVariant
                                    font.family: ThemeProvider.theme.fontFamily
                                    font.pixelSize: ThemeProvider.theme.bodySmall + 1
                                }
                                Row {
                                    objectName: "remotePathLine"
                                    visible: remote.showPathLine
                                    spacing: 6
                                    AppIcon {
                                        name: remote.pathDirect ? "wifi" : "cloud"
                                        size: 16
                                        color: remote.pathDirect ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurfaceVariant
                                    }
                                    Text {
                                        text: remote.pathText
                                        color: ThemeProvider.theme.onSurfaceVariant
                                        font.family: ThemeProvider.theme.fontFamily
                                        font.pixelSize: ThemeProvider.theme.bodySmall
                                    }
                                }
                            }
                        }
                        Rectangle {
                            visible: remote.paired
                            width: parent.width
                            height: 1
                            color: ThemeProvider.theme.outlineVariant
                        }
                        RowLayout {
                            visible: remote.paired
                            width: parent.width
                            Column {
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    text: AppLocalizations.current.text("remoteAccessSwitchTitle")
                                    color: ThemeProvider.theme.onSurface
                                    font.family: ThemeProvider.theme.fontFamily
                                    font.pixelSize: ThemeProvider.theme.bodyMedium + 1
                                    font.weight: Font.DemiBold
                                }
                                Text {
                                    width: parent.width
                                    wrapMode: Text.Wrap
                                    text: remote.switchSubtitle
                                    color: ThemeProvider.theme.onSurfaceVariant
                                    font.family: ThemeProvider.theme.fontFamily
                                    font.pixelSize: ThemeProvider.theme.bodySmall
                                }
                            }
                            RemoteAccessSwitch { settingsProvider: screen.settingsProvider }
                        }
                    }
                }

                ChatButton {
                    objectName: "remoteScan"
                    width: parent.width
                    kind: "filled"
                    icon: "qr_code_scanner"
                    text: remote.scanLabel
                    onClicked: remote.startScan()
                }

                GlassSettingsCard {
                    width: parent.width
                    Column {
                        width: parent.width
                        GlassSettingsRow {
                            objectName: "remoteManualToggle"
                            icon: "link"
                            title: AppLocalizations.current.text("enterUrlManually")
                            subtitle: AppLocalizations.current.text("enterUrlManuallySubtitle")
                            hasSwitch: true
                            checked: manual.visible
                            onToggled: function(value) { manual.visible = value }
                            onClicked: manual.visible = !manual.visible
                        }
                        Column {
                            id: manual
                            visible: false
                            x: 16
                            width: parent.width - 32
                            spacing: 8
                            bottomPadding: 16
                            TextField {
                                id: linkField
                                objectName: "remoteLinkField"
                                width: parent.width
                                enabled: !remote.busy
                                placeholderText: "https://relay.parvel.app/s/…#t=…"
                                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                                onAccepted: remote.connectWithUrl(text)
                            }
                            ChatButton {
                                objectName: "remoteConnectWithUrl"
                                width: parent.width
                                kind: "tonal"
                                enabled: !remote.busy
                                icon: "login"
                                text: remote.busy ? AppLocalizations.current.text("testing")
                                                  : AppLocalizations.current.text("connectWithUrl")
                                onClicked: remote.connectWithUrl(linkField.text)
                            }
                        }
                    }
                }

                GlassSettingsCard {
                    visible: remote.pairedHome
                    width: parent.width
                    Column {
                        width: parent.width
                        GlassSettingsRow {
                            objectName: "remoteHomeSync"
                            icon: "sync"
                            title: AppLocalizations.current.text("homeSyncSettingsTitle")
                            subtitle: remote.homeSyncSubtitle
                            hasSwitch: true
                            checked: remote.homeSyncEnabled
                            onToggled: function(value) { remote.setHomeSyncEnabled(value) }
                        }
                        GlassSettingsRow {
                            objectName: "remoteHomeSyncPersonas"
                            visible: remote.homeSyncEnabled
                            showDivider: true
                            icon: "people"
                            title: AppLocalizations.current.text("homeSyncPersonasTitle")
                            subtitle: AppLocalizations.current.text("homeSyncPersonasSubtitle")
                            hasSwitch: true
                            checked: remote.homeSyncPersonasEnabled
                            onToggled: function(value) { remote.setHomeSyncPersonasEnabled(value) }
                            tapToggles: false
                            onClicked: remote.openPersonaPicker()
                        }
                    }
                }

                Column {
                    visible: remote.paired
                    width: parent.width
                    spacing: 8
                    Row {
                        anchors.right: parent.right
                        spacing: 8
                        BusyIndicator {
                            visible: remote.busy
                            running: visible
                            width: 24
                            height: 24
                        }
                        ChatButton {
                            objectName: "remoteTest"
                            kind: "text"
                            enabled: !remote.busy
                            icon: "speed"
                            text: remote.testLabel
                            onClicked: remote.testConnection()
                        }
                    }
                    Text {
                        objectName: "remoteError"
                        visible: text.length > 0
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: remote.errorText
                        color: ThemeProvider.theme.error
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodySmall + 1
                    }

                    GlassSettingsCard {
                        objectName: "remoteReachability"
                        width: parent.width
                        padding: 16
                        Column {
                            width: parent.width
                            spacing: 8
                            RowLayout {
                                width: parent.width
                                Column {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Text {
                                        width: parent.width
                                        wrapMode: Text.Wrap
                                        text: remote.hostTitle
                                        color: ThemeProvider.theme.onSurface
                                        font.family: ThemeProvider.theme.fontFamily
                                        font.pixelSize: ThemeProvider.theme.bodyMedium + 1
                                        font.weight: Font.DemiBold
                                    }
                                    Text {
                                        width: parent.width
                                        wrapMode: Text.Wrap
                                        text: remote.hostSubtitle
                                        color: remote.hostOnline ? ThemeProvider.theme.onSurfaceVariant : ThemeProvider.theme.error
                                        font.family: ThemeProvider.theme.fontFamily
                                        font.pixelSize: ThemeProvider.theme.bodySmall
                                    }
                                }
                                BusyIndicator {
                                    visible: remote.refreshing
                                    running: visible
                                    Layout.preferredWidth: 24
                                    Layout.preferredHeight: 24
                                }
                                ChatButton {
                                    objectName: "remoteRefresh"
                                    visible: !remote.refreshing
                                    enabled: !remote.busy
                                    kind: "text"
                                    icon: "refresh"
                                    Accessible.name: AppLocalizations.current.text("refresh")
                                    onClicked: remote.refreshReachability()
                                }
                            }
                            Repeater {
                                model: remote.reachabilityRows
                                delegate: RowLayout {
                                    required property var modelData
                                    width: parent ? parent.width : 0
                                    AppIcon {
                                        name: modelData.state === RemoteAccessScreenModel.Reachable ? "check_circle"
                                              : modelData.state === RemoteAccessScreenModel.NotRunning ? "cancel" : "help_outline"
                                        size: 18
                                        color: modelData.state === RemoteAccessScreenModel.Reachable ? AppPalette.success : ThemeProvider.theme.onSurfaceVariant
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        elide: Text.ElideRight
                                        text: modelData.label
                                        color: ThemeProvider.theme.onSurface
                                        font.family: ThemeProvider.theme.fontFamily
                                        font.pixelSize: ThemeProvider.theme.bodySmall + 1
                                    }
                                    Text {
                                        text: modelData.stateText
                                        color: modelData.state === RemoteAccessScreenModel.Reachable ? AppPalette.success : ThemeProvider.theme.onSurfaceVariant
                                        font.family: ThemeProvider.theme.fontFamily
                                        font.pixelSize: ThemeProvider.theme.bodySmall
                                    }
                                }
                            }
                        }
                    }

                    GlassSettingsCard {
                        width: parent.width
                        GlassSettingsRow {
                            icon: "lock"
                            title: AppLocalizations.current.text("connectionSecurity")
                            subtitle: AppLocalizations.current.text("connectionSecuritySubtitle")
                        }
                    }
                }

                GlassSettingsCard {
                    width: parent.width
                    Column {
                        width: parent.width
                        GlassSettingsRow {
                            objectName: "remoteHowItWorks"
                            icon: "help_outline"
                            title: "How it works"
                            subtitle: "3 quick steps to pair"
                            expand: true
                            onClicked: guide.visible = !guide.visible
                        }
                        Column {
                            id: guide
                            visible: false
                            x: 16
                            width: parent.width - 32
                            spacing: 10
                            bottomPadding: 16
                            Repeater {
                                model: [
                                    { n: 1, title: AppLocalizations.current.text("setupStep1Title"), desc: AppLocalizations.current.text("setupStep1Desc") },
                                    { n: 2, title: AppLocalizations.current.text("setupStep2Title"), desc: AppLocalizations.current.text("setupStep2Desc") },
                                    { n: 3, title: AppLocalizations.current.text("scanQrCode"), desc: AppLocalizations.current.text("setupStep3Desc") }
                                ]
                                delegate: Row {
                                    required property var modelData
                                    spacing: 12
                                    width: guide.width
                                    Rectangle {
                                        width: 26
                                        height: 26
                                        radius: 13
                                        color: ThemeProvider.theme.primaryContainer
                                        Text {
                                            anchors.centerIn: parent
                                            text: modelData.n
                                            color: ThemeProvider.theme.onPrimaryContainer
                                            font.family: ThemeProvider.theme.fontFamily
                                            font.pixelSize: ThemeProvider.theme.labelMedium
                                            font.weight: Font.Bold
                                        }
                                    }
                                    Column {
                                        width: parent.width - 38
                                        spacing: 2
                                        Text {
                                            text: modelData.title
                                            color: ThemeProvider.theme.onSurface
                                            font.family: ThemeProvider.theme.fontFamily
                                            font.pixelSize: ThemeProvider.theme.bodyMedium
                                            font.weight: Font.Bold
                                        }
                                        Text {
                                            width: parent.width
                                            wrapMode: Text.Wrap
                                            text: modelData.desc
                                            color: ThemeProvider.theme.onSurfaceVariant
                                            font.family: ThemeProvider.theme.fontFamily
                                            font.pixelSize: ThemeProvider.theme.bodySmall
                                        }
                                    }
                                }
                            }
                            ChatButton {
                                width: parent.width
                                kind: "outlined"
                                icon: "download"
                                text: AppLocalizations.current.text("downloadParvelConnect")
                                onClicked: Qt.openUrlExternally("https://parvel.app/download")
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                text: AppLocalizations.current.text("availableForPlatforms")
                                color: ThemeProvider.theme.onSurfaceVariant
                                font.family: ThemeProvider.theme.fontFamily
                                font.pixelSize: ThemeProvider.theme.bodySmall
                            }
                        }
                    }
                }
            }
        }
    }

    // The persona picker of home sync, over this screen until it is saved or left.
    Loader {
        id: personaPicker
        objectName: "remotePersonaPicker"
        // Over the whole screen, its header included.
        parent: screen
        anchors.fill: parent
        z: 2
        active: false
        sourceComponent: HomeSyncPersonasScreen {
            embedded: screen.embedded
            onBack: personaPicker.active = false
        }
    }

    // The camera scanner fills the screen while it looks for a code.
    Loader {
        id: qrScanner
        objectName: "remoteQrScanner"
        parent: screen
        anchors.fill: parent
        z: 3
        active: remote.scanning
        sourceComponent: RemoteQrScanner { model: remote }
    }

    HomeSyncOptInDialog { id: homeSyncOptIn }

    ThemedDialog {
        id: unpairDialog
        objectName: "remoteUnpairDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: Math.min(420, screen.width - 48)
        Column {
            width: unpairDialog.availableWidth
            spacing: 12
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: AppLocalizations.current.text("unpairRemote")
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleMedium
                font.weight: Font.DemiBold
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: AppLocalizations.current.text("unpairRemoteDescription")
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button { text: AppLocalizations.current.text("cancel"); flat: true; onClicked: unpairDialog.close() }
                Button {
                    objectName: "remoteUnpairConfirm"
                    text: AppLocalizations.current.text("unpair")
                    highlighted: true
                    onClicked: {
                        unpairDialog.close()
                        remote.unpair()
                    }
                }
            }
        }
    }

    ThemedDialog {
        id: upgradeDialog
        property string heading: ""
        property string body: ""
        property string primaryLabel: ""
        property string secondaryLabel: ""
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        width: Math.min(440, screen.width - 48)
        Column {
            width: upgradeDialog.availableWidth
            spacing: 12
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: upgradeDialog.heading
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleMedium
                font.weight: Font.DemiBold
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: upgradeDialog.body
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
            }
            Flow {
                width: parent.width
                layoutDirection: Qt.RightToLeft
                spacing: 8
                Button {
                    text: upgradeDialog.primaryLabel
                    highlighted: true
                    onClicked: {
                        Qt.openUrlExternally("https://parvel.app/download")
                        upgradeDialog.close()
                        remote.answerUpgrade(false)
                    }
                }
                Button {
                    text: AppLocalizations.current.text("cancel")
                    flat: true
                    onClicked: { upgradeDialog.close(); remote.answerUpgrade(false) }
                }
                Button {
                    visible: upgradeDialog.secondaryLabel.length > 0
                    text: upgradeDialog.secondaryLabel
                    flat: true
                    onClicked: { upgradeDialog.close(); remote.answerUpgrade(true) }
                }
            }
        }
    }
}
