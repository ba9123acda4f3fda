import QtQuick
import Parvel.App

// Shows the provider-and-model dialog whenever the chat engine asks for a
// choice before a send, and hands the answer back.
Item {
    id: host
    anchors.fill: parent

    ProviderModelSetupPrompt {
        id: prompt
        onRequested: function(settings) {
            dialog.settingsProvider = settings
            dialog.open()
        }
    }
    ProviderModelSetupDialog {
        id: dialog
        onFinished: function(confirmed) { prompt.answer(confirmed) }
    }
}
