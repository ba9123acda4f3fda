import QtQuick
import QtQuick.Controls
import Parvel.App

// The sprite screen as a page over the window.
Popup {
    id: host
    property SettingsProvider settingsProvider: null
    property string personaId: ""
    function openFor(id) {
        host.personaId = id
        open()
    }
    parent: Overlay.overlay
    modal: true
    focus: true
    padding: 0
    width: parent ? parent.width : 800
    height: parent ? parent.height : 600
    closePolicy: Popup.CloseOnEscape
    contentItem: Loader {
        active: host.visible
        sourceComponent: PersonaSpritesScreen {
            settingsProvider: host.settingsProvider
            personaId: host.personaId
            onBack: host.close()
        }
    }
}
