import QtQuick
import QtQuick.Controls
import Parvel.App

// The dialogs of a new chat whose back-end is not ready: connecting, get
// started, choose a provider, connection failed (or the help for an unreachable
// host), waiting for the Mac and the on-device download.
// The connecting dialog follows the model's flag and closes only itself.
Item {
    id: readiness
    property HomeScreenModel model: null
    readonly property var t: AppLocalizations.texts
    anchors.fill: parent

    function show(kind, text) {
        if (kind === "connectionFailed") { failedDialog.message = text; failedDialog.open() }
        else if (kind === "waitingForMac") macDialog.open()
        else if (kind === "onDeviceDownload") onDeviceDialog.open()
        else if (kind === "getStarted") getStartedDialog.open()
        else providerDialog.open()
    }

    function showHelp(help) { helpDialog.showHelp(help, true) }

    function confirmLink(kind, detail) {
        linkText.text = kind === "persona" ? AppLocalizations.current.format("deepLinkConfirmPersona", { name: detail })
                                           : AppLocalizations.current.format("deepLinkConfirmShortcut", { url: detail })
        linkDialog.answered = false
        linkDialog.open()
    }

    // A link from outside that would switch the persona or run an action asks first.
    ChatDialogFrame {
        id: linkDialog
        objectName: "homeLinkConfirmDialog"
        property bool answered: false
        title: readiness.t.deepLinkConfirmTitle ?? ""
        HomeDialogText { id: linkText }
        onClosed: if (!answered) readiness.model.confirmDeepLink(false)
        actions: [
            ChatButton {
                kind: "filled"
                text: readiness.t.continueAction ?? "Continue"
                onClicked: { linkDialog.answered = true; linkDialog.close(); readiness.model.confirmDeepLink(true) }
            },
            ChatButton { text: readiness.t.cancel ?? "Cancel"; onClicked: linkDialog.close() }
        ]
    }
    ChatDialogFrame {
        id: connectingDialog
        objectName: "homeConnectingDialog"
        closePolicy: Popup.NoAutoClose
        visible: readiness.model !== null && readiness.model.connecting
        Row {
            spacing: 14
            BusyIndicator { width: 28; height: 28; running: connectingDialog.visible }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: readiness.t.connecting ?? "Connecting..."
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                color: ThemeProvider.theme.onSurface
            }
        }
    }
    ConnectionPopupDialog {
        id: providerDialog
        title: readiness.t.connectionPopupTitle ?? ""
        message: readiness.t.connectionPopupBody ?? ""
        onGoToSettings: readiness.model.openScreen(AppScreen.Settings)
    }
    // Server error texts are shown as they are, never as markup.
    ConnectionPopupDialog {
        id: failedDialog
        objectName: "homeConnectionFailedDialog"
        messageObjectName: "homeConnectionFailedText"
        title: readiness.t.connectionFailed ?? ""
        onGoToSettings: readiness.model.openScreen(AppScreen.Settings)
    }
    ChatDialogFrame {
        id: macDialog
        title: readiness.t.waitingForMac ?? ""
        icon: "usb"
        HomeDialogText { text: readiness.t.waitingForMacBody ?? "" }
        actions: [
            ChatButton { kind: "filled"; text: readiness.t.ok ?? "OK"; onClicked: macDialog.close() },
            ChatButton { text: readiness.t.settingsTitle ?? ""; onClicked: { macDialog.close(); readiness.model.openScreen(AppScreen.Settings) } }
        ]
    }
    ChatDialogFrame {
        id: onDeviceDialog
        title: readiness.t.downloadOnDeviceModelTitle ?? ""
        icon: "smartphone"
        HomeDialogText { text: readiness.t.downloadOnDeviceModelBody ?? "" }
        actions: [
            ChatButton { kind: "filled"; icon: "download"; text: readiness.t.browseModels ?? ""; onClicked: { onDeviceDialog.close(); readiness.model.openScreen(AppScreen.LocalModels) } },
            ChatButton { text: readiness.t.cancel ?? ""; onClicked: onDeviceDialog.close() }
        ]
    }
    GetStartedSetupDialog {
        id: getStartedDialog
        settingsProvider: readiness.model ? readiness.model.settingsProvider : null
        onSettingsRequested: readiness.model.openScreen(AppScreen.Settings)
    }
    ProviderConnectSheet {
        model: getStartedDialog.setupModel.connectSheet
        readonly property bool wanted: getStartedDialog.setupModel.sheetOpen
        onWantedChanged: wanted ? open() : close()
        onClosed: getStartedDialog.setupModel.closeSheet()
    }
    SetupHelpDialog {
        id: helpDialog
        onGoToSettings: readiness.model.openScreen(AppScreen.Settings)
    }
}
