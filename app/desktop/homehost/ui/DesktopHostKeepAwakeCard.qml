import QtQuick
import Parvel.App

// Keep-awake while sharing, and opening Parvel at login.
GlassSettingsCard {
    id: card
    property DesktopHostScreenModel model: null

    Column {
        width: parent.width
        DesktopHostSwitchRow {
            objectName: "hostKeepAwakeRow"
            width: parent.width
            icon: "bedtime_off"
            title: "Keep this computer awake while sharing"
            subtitle: card.model ? card.model.keepAwakeSubtitle : ""
            checked: card.model ? card.model.keepAwake : false
            onToggled: function(on) { if (card.model) card.model.setKeepAwake(on) }
        }
        DesktopHostSwitchRow {
            objectName: "hostLoginRow"
            width: parent.width
            icon: "login"
            title: "Open Parvel at login"
            subtitle: card.model ? card.model.launchAtLoginSubtitle : ""
            checked: card.model ? card.model.launchAtLogin : false
            switchEnabled: card.model ? card.model.launchAtLoginSupported : false
            onToggled: function(on) { if (card.model) card.model.setLaunchAtLogin(on) }
        }
    }
}
