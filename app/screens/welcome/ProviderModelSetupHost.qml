import QtQuick
import Parvel.App

// Shows the provider-and-model dialog whenever the chat engine asks for a
// choice before a send, and hands the answer back. The dialog is made on the
// first ask: most starts never need it.
Item {
    id: host
    anchors.fill: parent

    ProviderModelSetupPrompt {
        id: prompt
        onRequested: function(settings) {
            const setup = dialog.made()
            setup.settingsProvider = settings
            setup.open()
        }
    }
    FileLoader {
        id: dialog
        anchors.fill: parent
        active: false
        file: "screens/welcome/ProviderModelSetupDialog.qml"
        Connections {
            target: dialog.item
            function onFinished(confirmed) { prompt.answer(confirmed) }
        }
    }
}
