import QtQuick
import QtQuick.Controls
import Parvel.App

// The dialogs of a new chat whose back-end is not ready: connecting, choose a
// provider, connection failed, waiting for the Mac and the on-device download.
// The connecting dialog follows the model's flag and closes only itself.
Item {
    id: readiness
    property HomeScreenModel model: null
    readonly property var t: AppLocalizations.texts
    anchors.fill: parent

    function show(kind, text) {
        if (kind === "connectionFailed") { failedText.text = text; failedDialog.open() }
        else if (kind === "waitingForMac") macDialog.open()
        else if (kind === "onDeviceDownload") onDeviceDialog.open()
        else if (kind === "selectModel") model.openScreen("selectModel")
        else providerDialog.open()
    }

    function confirmLink(kind, detail) {
        linkText.text = kind === "persona" ? AppLocalizations.format("deepLinkConfirmPersona", { name: detail })
                                           : AppLocalizations.format("deepLinkConfirmShortcut", { url: detail })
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
                color: ThemeProvider.theme.onSurface
            }
        }
    }
    ChatDialogFrame {
        id: providerDialog
        title: readiness.t.connectionPopupTitle ?? ""
        HomeDialogText { horizontalAlignment: Text.AlignHCenter; text: readiness.t.connectionPopupBody ?? "" }
        actions: [
            ChatButton { kind: "filled"; text: readiness.t.connectionPopupGoToSettings ?? ""; onClicked: { providerDialog.close(); readiness.model.openScreen("settings") } },
            ChatButton { text: readiness.t.connectionPopupDismiss ?? ""; onClicked: providerDialog.close() }
        ]
    }
    ChatDialogFrame {
        id: failedDialog
        objectName: "homeConnectionFailedDialog"
        title: readiness.t.connectionFailed ?? ""
        // Server error texts are shown as they are, never as markup.
        HomeDialogText { id: failedText; objectName: "homeConnectionFailedText"; horizontalAlignment: Text.AlignHCenter }
        actions: [
            ChatButton { kind: "filled"; text: readiness.t.connectionPopupGoToSettings ?? ""; onClicked: { failedDialog.close(); readiness.model.openScreen("settings") } },
            ChatButton { text: readiness.t.connectionPopupDismiss ?? ""; onClicked: failedDialog.close() }
        ]
    }
    ChatDialogFrame {
        id: macDialog
        title: readiness.t.waitingForMac ?? ""
        icon: "usb"
        HomeDialogText { text: readiness.t.waitingForMacBody ?? "" }
        actions: [
            ChatButton { kind: "filled"; text: readiness.t.ok ?? "OK"; onClicked: macDialog.close() },
            ChatButton { text: readiness.t.settingsTitle ?? ""; onClicked: { macDialog.close(); readiness.model.openScreen("settings") } }
        ]
    }
    ChatDialogFrame {
        id: onDeviceDialog
        title: readiness.t.downloadOnDeviceModelTitle ?? ""
        icon: "smartphone"
        HomeDialogText { text: readiness.t.downloadOnDeviceModelBody ?? "" }
        actions: [
            ChatButton { kind: "filled"; icon: "download"; text: readiness.t.browseModels ?? ""; onClicked: { onDeviceDialog.close(); readiness.model.openScreen("localModels") } },
            ChatButton { text: readiness.t.cancel ?? ""; onClicked: onDeviceDialog.close() }
        ]
    }
}
