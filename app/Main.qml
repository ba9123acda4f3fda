import QtQuick
import Parvel.App

// The App's root item inside the host's window.
Rectangle {
    id: root
    color: "#0e1117"

    readonly property bool ready: AppBootstrap.started

    Text {
        anchors.centerIn: parent
        text: "Parvel"
        color: "#e6e8ee"
        font.pixelSize: 28
        font.weight: Font.DemiBold
    }
}
