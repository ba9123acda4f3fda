import QtQuick
import Parvel.App

// After start-up, a user without a working model is guided once: the
// get-started dialog, "Choose a provider", or the help for the connection
// error. `settingsRequested` asks the window to show the settings.
Item {
    id: host
    property SettingsProvider settingsProvider: null
    // The splash has ended and the settings are loaded.
    property bool due: false
    signal settingsRequested()
    readonly property var t: AppLocalizations.texts
    anchors.fill: parent

    onDueChanged: if (due) guidance.start()

    ProviderGuidance {
        id: guidance
        settingsProvider: host.settingsProvider
        onGetStartedRequested: getStarted.open()
        onChooseProviderRequested: chooseProvider.open()
        onHelpRequested: function(help) { helpDialog.showHelp(help, true) }
        onConnectionFailedRequested: function(message) { failed.message = message; failed.open() }
    }
    GetStartedSetupDialog {
        id: getStarted
        settingsProvider: host.settingsProvider
        onSettingsRequested: host.settingsRequested()
    }
    ProviderConnectSheet {
        model: getStarted.setupModel.connectSheet
        readonly property bool wanted: getStarted.setupModel.sheetOpen
        onWantedChanged: wanted ? open() : close()
        onClosed: getStarted.setupModel.closeSheet()
    }
    ConnectionPopupDialog {
        id: chooseProvider
        title: host.t.connectionPopupTitle ?? ""
        message: host.t.connectionPopupBody ?? ""
        onGoToSettings: host.settingsRequested()
    }
    ConnectionPopupDialog {
        id: failed
        title: host.t.connectionFailed ?? ""
        onGoToSettings: host.settingsRequested()
    }
    SetupHelpDialog {
        id: helpDialog
        onGoToSettings: host.settingsRequested()
    }
}
