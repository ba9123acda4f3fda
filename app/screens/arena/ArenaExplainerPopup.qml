import QtQuick
import QtQuick.Controls
import Parvel.App

// The results explainer as a page over the window, for a finished race or a
// stored run.
Popup {
    id: host
    objectName: "arenaExplainerPopup"
    function openRace(controller) {
        content.active = true
        content.item.model.showRace(controller)
        open()
    }
    function openRun(history, runId) {
        content.active = true
        if (content.item.model.showStoredRun(history, runId)) open()
    }
    parent: Overlay.overlay
    modal: true
    focus: true
    padding: 0
    width: parent ? parent.width : 800
    height: parent ? parent.height : 600
    closePolicy: Popup.CloseOnEscape
    contentItem: Loader {
        id: content
        active: false
        sourceComponent: ArenaExplainerScreen {
            model.settingsProvider: AppBootstrap.rootReady && AppBootstrap.hasStateHolders()
                                    ? AppBootstrap.settingsProvider : null
            onClosed: host.close()
        }
    }
}
