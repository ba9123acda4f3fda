import QtQuick
import QtQuick.Controls
import Parvel.App

// The offer to move the other server to the computer's new address, the test
// of the moved server, and its result, as one dialog that follows the model.
ThemedDialog {
    id: dialog
    property SettingsProvider settingsProvider: null
    readonly property alias model: offerModel
    // Asks when there is something to offer.
    function offer(changedName, changedNewUrl, peer, peerName, peerUrl, changedPreviousUrl) {
        return offerModel.offer(changedName, changedNewUrl, peer, peerName, peerUrl, changedPreviousUrl)
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    visible: offerModel.state !== SharedHostUpdateModel.Idle
    closePolicy: offerModel.state === SharedHostUpdateModel.Testing ? Popup.NoAutoClose : Popup.CloseOnEscape
    width: Math.min(440, parent ? parent.width - 48 : 440)
    onClosed: {
        if (offerModel.state === SharedHostUpdateModel.Question) offerModel.skip()
        else offerModel.dismiss()
    }

    SharedHostUpdateModel {
        id: offerModel
        settingsProvider: dialog.settingsProvider
    }

    Column {
        width: dialog.availableWidth
        spacing: 12
        Row {
            spacing: 10
            width: parent.width
            BusyIndicator {
                visible: offerModel.state === SharedHostUpdateModel.Testing
                running: visible
                width: 24
                height: 24
            }
            AppIcon {
                visible: offerModel.state === SharedHostUpdateModel.Result
                name: offerModel.resultOk ? "check_circle" : "error"
                size: 24
                color: offerModel.resultOk ? ThemeProvider.theme.primary : ThemeProvider.theme.error
            }
            Text {
                objectName: "sharedHostTitle"
                width: parent.width - 40
                wrapMode: Text.Wrap
                text: offerModel.title
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleMedium
                font.weight: Font.DemiBold
            }
        }
        Text {
            visible: text.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            text: offerModel.body
            color: ThemeProvider.theme.onSurfaceVariant
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            Button {
                visible: offerModel.state === SharedHostUpdateModel.Question
                flat: true
                text: AppLocalizations.current.text("sharedHostUpdateSkip")
                onClicked: offerModel.skip()
            }
            Button {
                objectName: "sharedHostConfirm"
                visible: offerModel.state === SharedHostUpdateModel.Question
                highlighted: true
                text: AppLocalizations.current.text("sharedHostUpdateConfirm")
                onClicked: offerModel.confirm()
            }
            Button {
                visible: offerModel.state === SharedHostUpdateModel.Result
                highlighted: true
                text: AppLocalizations.current.text("ok")
                onClicked: offerModel.dismiss()
            }
        }
    }
}
