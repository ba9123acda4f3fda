import QtQuick
import Parvel.App

// The privacy cover, and with `showUnlock` the unlock overlay on top of it.
// PIN entry and biometrics join the overlay with the lock's own screens.
Rectangle {
    id: cover
    property bool showUnlock: false
    color: "#0E1117"

    Column {
        anchors.centerIn: parent
        spacing: 14
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72; height: 72; radius: 24
            color: Qt.rgba(1, 1, 1, 0.08)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.14)
            AppIcon { anchors.centerIn: parent; name: "lock"; size: 34; color: "white" }
        }
        Text {
            objectName: "appLockTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: cover.showUnlock
            text: "Parvel is locked"
            color: "white"
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
    }
}
