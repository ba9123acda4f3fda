import QtQuick
import QtQuick.Controls
import Parvel.App

// The sharing switch, and while sharing how phones reach this computer.
GlassSettingsCard {
    id: card
    property DesktopHostScreenModel model: null
    readonly property bool sharing: model ? model.sharing : false
    readonly property bool reachable: model ? model.reachable : false

    Column {
        width: parent.width
        DesktopHostSwitchRow {
            objectName: "hostSharingRow"
            width: parent.width
            icon: "phonelink"
            title: "Connect with phone"
            subtitle: card.model ? card.model.connectSubtitle : ""
            checked: card.sharing
            onToggled: function(on) { if (card.model) card.model.setSharing(on) }
        }
        Item {
            objectName: "hostRelayLine"
            visible: card.sharing
            width: parent.width
            height: visible ? Math.max(relayText.implicitHeight, reconnect.height) + 16 : 0
            AppIcon {
                id: relayIcon
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                name: card.reachable ? "cloud_done" : "cloud_sync"
                size: 18
                color: card.reachable ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurfaceVariant
            }
            Text {
                id: relayText
                x: relayIcon.x + relayIcon.width + 8
                width: parent.width - x - (reconnect.visible ? reconnect.width + 24 : 16)
                anchors.verticalCenter: parent.verticalCenter
                text: card.model ? card.model.relayLineText : ""
                wrapMode: Text.Wrap
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
            }
            ToolButton {
                id: reconnect
                visible: !card.reachable
                x: parent.width - width - 8
                anchors.verticalCenter: parent.verticalCenter
                contentItem: AppIcon { name: "refresh"; size: 18; color: ThemeProvider.theme.onSurfaceVariant }
                ToolTip.visible: hovered
                ToolTip.text: "Reconnect"
                onClicked: if (card.model) card.model.reconnect()
            }
        }
        Text {
            visible: text.length > 0
            x: 16
            width: parent.width - 32
            bottomPadding: 12
            text: card.model ? card.model.credentialsNote : ""
            wrapMode: Text.Wrap
            color: ThemeProvider.theme.error
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
        }
    }
}
