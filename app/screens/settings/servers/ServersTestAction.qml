import QtQuick
import QtQuick.Controls
import Parvel.App

// "Test servers" at the end of the servers section's header; a spinner while
// the probes run.
Item {
    id: action
    property ServersModel servers: null
    implicitWidth: label.implicitWidth
    implicitHeight: 18
    BusyIndicator {
        visible: !!action.servers && action.servers.probing
        running: visible
        width: 14; height: 14
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        id: label
        objectName: "testServersAction"
        visible: !(action.servers && action.servers.probing)
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: AppLocalizations.current.text("serversTest")
        color: ThemeProvider.theme.primary
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall
        font.weight: Font.DemiBold
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: action.servers.probeAll() }
        KeyTap { onActivated: action.servers.probeAll() }
    }
}
