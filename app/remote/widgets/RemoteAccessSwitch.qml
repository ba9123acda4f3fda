import QtQuick
import QtQuick.Controls
import Parvel.App

// The remote access on/off switch: a spinner while it turns on or off,
// disabled without a pairing. Messages go to the snack bar.
Item {
    id: root
    property SettingsProvider settingsProvider: null
    readonly property alias model: switchModel
    implicitWidth: toggle.implicitWidth
    implicitHeight: toggle.implicitHeight

    RemoteAccessSwitchModel {
        id: switchModel
        settingsProvider: root.settingsProvider
        onMessage: function(text) { GlassToast.show("info", text) }
    }
    BusyIndicator {
        objectName: "remoteAccessSwitchBusy"
        anchors.centerIn: parent
        visible: switchModel.toggling
        running: visible
        width: 24
        height: 24
        Accessible.name: AppLocalizations.current.text("remoteAccessSwitchConnecting")
    }
    Switch {
        id: toggle
        objectName: "remoteAccessSwitch"
        visible: !switchModel.toggling
        enabled: switchModel.paired
        checked: switchModel.on
        onToggled: switchModel.toggle(checked)
    }
}
