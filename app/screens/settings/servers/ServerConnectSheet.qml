import QtQuick
import QtQuick.Controls
import Parvel.App

// The one form that adds, edits, tests, saves or deletes a server. `openFor`
// takes the target ("lmStudio" or a cloud type name) and, to edit, a profile id.
ServerSheetFrame {
    id: sheet
    property SettingsProvider settingsProvider: null
    readonly property ServerConnectModel model: connect
    signal done(bool connected)

    function openFor(target, profileId) {
        connect.openFor(target, profileId)
        advancedUrl.expanded = false
        headersSection.expanded = false
        open()
    }
    onClosed: connect.dismiss()

    ServerConnectModel {
        id: connect
        settingsProvider: sheet.settingsProvider
        onFinished: function(connected) {
            sheet.done(connected)
            sheet.close()
        }
        onSharedHostOfferRequested: function(changedName, changedNewUrl, peer, peerName, peerUrl, changedPreviousUrl) {
            sharedHostOffer.offer(changedName, changedNewUrl, peer, peerName, peerUrl, changedPreviousUrl)
        }
    }
    // Lives on the overlay, so it stays when the sheet closes.
    SharedHostUpdateDialog {
        id: sharedHostOffer
        objectName: "serverSharedHostOffer"
        settingsProvider: sheet.settingsProvider
    }

    Text {
        width: sheet.bodyWidth
        text: connect.title
        wrapMode: Text.Wrap
        color: ThemeProvider.theme.onSurface
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.titleLarge - 2
        font.weight: Font.Bold
    }
    Text {
        width: sheet.bodyWidth
        text: connect.subtitle
        wrapMode: Text.Wrap
        color: ThemeProvider.theme.onSurfaceVariant
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall + 1
    }
    ServerSetupGuide { width: sheet.bodyWidth; steps: connect.setupSteps }
    ServerDiscoverySection { width: sheet.bodyWidth; visible: connect.showDiscovery; model: connect }
    WizardTextField {
        width: sheet.bodyWidth
        label: AppLocalizations.current.text("serverConnectName")
        placeholder: connect.defaultName
        text: connect.name
        onEdited: function(text) { connect.name = text }
    }
    WizardTextField {
        objectName: "serverAddressField"
        visible: connect.needsUrl
        width: sheet.bodyWidth
        label: AppLocalizations.current.text(connect.urlFromScan ? "serverConnectAddressFound" : "serverConnectAddress")
        placeholder: connect.urlHint
        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText
        found: connect.urlFromScan
        text: connect.url
        onEdited: function(text) { connect.url = text }
    }
    ServerCollapsible {
        id: advancedUrl
        visible: !connect.needsUrl
        width: sheet.bodyWidth
        icon: "link"
        title: AppLocalizations.current.text("serverConnectCustomUrl")
        WizardTextField {
            width: advancedUrl.width
            label: AppLocalizations.current.text("serverConnectBaseUrl")
            placeholder: connect.urlHint
            text: connect.url
            onEdited: function(text) { connect.url = text }
        }
    }
    WizardTextField {
        objectName: "serverKeyField"
        width: sheet.bodyWidth
        label: AppLocalizations.current.text(connect.keyRequired ? "connectSheetApiKey" : "connectSheetApiKeyOptional")
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
        echoMode: connect.keyHidden ? TextInput.Password : TextInput.Normal
        text: connect.apiKey
        onEdited: function(text) { connect.apiKey = text }
        AppIcon {
            name: connect.keyHidden ? "visibility" : "visibility_off"
            size: 20
            color: ThemeProvider.theme.onSurfaceVariant
            Accessible.name: AppLocalizations.current.text("connectSheetShowKey")
            TapHandler { onTapped: connect.keyHidden = !connect.keyHidden }
        }
    }
    SecretStoreNotice { width: sheet.bodyWidth }
    ServerCollapsible {
        id: headersSection
        width: sheet.bodyWidth
        icon: "http"
        title: AppLocalizations.current.text("serverConnectHeaders")
        ServerHeaderRows { width: headersSection.width; model: connect }
    }
    Text {
        visible: connect.message.length > 0
        width: sheet.bodyWidth
        text: connect.message
        wrapMode: Text.Wrap
        color: connect.messageIsSuccess ? AppPalette.mint : ThemeProvider.theme.error
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall + 1
    }
    ChatButton {
        visible: connect.keyConfirmationNeeded
        width: sheet.bodyWidth
        kind: "outlined"
        danger: true
        text: AppLocalizations.current.text("connectSheetSendKeyAnyway")
        onClicked: connect.confirmKeyOverHttp()
    }
    Rectangle {
        objectName: "serverConnectButton"
        width: sheet.bodyWidth
        height: 48
        radius: 24
        color: ThemeProvider.theme.primary
        opacity: connect.busy ? 0.6 : 1
        Text {
            anchors.centerIn: parent
            visible: !connect.busy
            text: AppLocalizations.current.text(connect.editing ? "save" : "connectSheetConnect")
            color: ThemeProvider.theme.onPrimary
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium + 1
            font.weight: Font.DemiBold
        }
        BusyIndicator { anchors.centerIn: parent; visible: connect.busy; running: visible; width: 24; height: 24 }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        TapHandler { enabled: !connect.busy; onTapped: connect.connectServer() }
    }
    ChatButton {
        visible: connect.editing
        width: sheet.bodyWidth
        kind: "text"
        danger: true
        enabled: !connect.busy
        text: AppLocalizations.current.text("serverConnectDelete")
        onClicked: confirmDelete.open()
    }
    ServerDeleteDialog {
        id: confirmDelete
        message: connect.editing ? connect.deleteConfirmationText() : ""
        onConfirmed: connect.deleteExisting()
    }
}
