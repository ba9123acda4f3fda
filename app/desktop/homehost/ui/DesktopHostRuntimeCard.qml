import QtQuick
import QtQuick.Controls
import Parvel.App

// The built-in model runtime: idle with "Refresh", or running with "Stop".
GlassSettingsCard {
    id: card
    property DesktopHostScreenModel model: null
    readonly property bool running: model ? model.runtimeRunning : false
    DesktopPreferenceRow {
        objectName: "hostRuntimeRow"
        width: parent.width
        icon: "memory"
        title: card.model ? card.model.runtimeTitle : ""
        subtitle: card.model ? card.model.runtimeSubtitle : ""
        ChatButton {
            kind: "tonal"
            text: card.running ? "Stop" : "Refresh"
            onClicked: {
                if (!card.model) return
                if (card.running) card.model.stopRuntime()
                else card.model.refreshBinary()
            }
        }
    }
}
