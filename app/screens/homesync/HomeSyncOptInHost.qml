import QtQuick
import Parvel.App

// Offers home sync once `due` (the settings have loaded), after the next
// frame; the model decides whether this device is to be asked at all.
Item {
    id: host
    property bool due: false

    function offerLater() { Qt.callLater(function() { offer.offer() }) }
    onDueChanged: if (due) offerLater()
    Component.onCompleted: if (due) offerLater()

    // The dialog is made when the offer is shown; it then follows the model.
    HomeSyncOptInModel {
        id: offer
        onShowDialog: if (!optIn.item) optIn.made().open()
    }
    FileLoader {
        id: optIn
        anchors.fill: parent
        active: false
        file: "screens/homesync/HomeSyncOptInDialog.qml"
        initial: () => ({ model: offer })
    }
}
