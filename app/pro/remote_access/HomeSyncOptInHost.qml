import QtQuick
import Parvel.App

// Offers home sync once `due` (the settings have loaded), after the next
// frame; the model decides whether this device is to be asked at all.
Item {
    id: host
    property bool due: false
    readonly property alias dialog: optIn

    function offerLater() { Qt.callLater(function() { optIn.model.offer() }) }
    onDueChanged: if (due) offerLater()
    Component.onCompleted: if (due) offerLater()

    HomeSyncOptInDialog { id: optIn }
}
