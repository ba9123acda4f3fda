import QtQuick
import Parvel.App

// After start-up, a user without a working model is guided once: the
// get-started dialog, "Choose a provider", or the help for the connection
// error. `settingsRequested` asks the window to show the settings.
// Each dialog is made when first asked for: a start shows one at most, and
// a user whose model works sees none.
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
        onGetStartedRequested: getStarted.made().open()
        onChooseProviderRequested: chooseProvider.made().open()
        onHelpRequested: function(help) { helpDialog.made().showHelp(help, true) }
        onConnectionFailedRequested: function(message) {
            const dialog = failed.made()
            dialog.message = message
            dialog.open()
        }
    }
    FileLoader {
        id: getStarted
        anchors.fill: parent
        active: false
        file: "screens/welcome/GetStartedSetupDialog.qml"
        initial: () => ({ settingsProvider: host.settingsProvider })
        Binding { target: getStarted.item; property: "settingsProvider"; value: host.settingsProvider; when: getStarted.item !== null }
        Connections {
            target: getStarted.item
            function onSettingsRequested() { host.settingsRequested() }
        }
    }
    FileLoader {
        id: connectSheet
        anchors.fill: parent
        active: false
        file: "screens/welcome/ProviderConnectSheet.qml"
        readonly property var setupModel: getStarted.item ? getStarted.item.setupModel : null
        readonly property bool wanted: setupModel !== null && setupModel.sheetOpen
        initial: () => ({ model: setupModel.connectSheet })
        onWantedChanged: {
            if (wanted) active = true
            if (item) wanted ? item.open() : item.close()
        }
        onLoaded: if (wanted) item.open()
        Connections {
            target: connectSheet.item
            function onClosed() { if (connectSheet.setupModel) connectSheet.setupModel.closeSheet() }
        }
    }
    FileLoader {
        id: chooseProvider
        anchors.fill: parent
        active: false
        file: "screens/welcome/ConnectionPopupDialog.qml"
        initial: () => ({ title: host.t.connectionPopupTitle ?? "", message: host.t.connectionPopupBody ?? "" })
        Connections {
            target: chooseProvider.item
            function onGoToSettings() { host.settingsRequested() }
        }
    }
    FileLoader {
        id: failed
        anchors.fill: parent
        active: false
        file: "screens/welcome/ConnectionPopupDialog.qml"
        initial: () => ({ title: host.t.connectionFailed ?? "" })
        Connections {
            target: failed.item
            function onGoToSettings() { host.settingsRequested() }
        }
    }
    FileLoader {
        id: helpDialog
        anchors.fill: parent
        active: false
        file: "screens/welcome/SetupHelpDialog.qml"
        Connections {
            target: helpDialog.item
            function onGoToSettings() { host.settingsRequested() }
        }
    }
}
