import QtQuick
import Qt5Compat.GraphicalEffects
import Parvel.App

// A round avatar beside or above a message: the chosen picture, or an icon
// on the role's colour when there is none (or it cannot be read).
Item {
    id: avatar
    property string source: ""
    property real radius: 26
    property bool isUser: false
    readonly property bool hasPicture: source.length > 0 && picture.status === Image.Ready
    width: radius * 2
    height: radius * 2

    Rectangle {
        anchors.fill: parent
        radius: avatar.radius
        color: avatar.isUser ? ThemeProvider.theme.primary : ThemeProvider.theme.secondary
        visible: !avatar.hasPicture
        AppIcon {
            anchors.centerIn: parent
            name: avatar.isUser ? "person" : "smart_toy"
            size: avatar.radius * 1.2
            color: avatar.isUser ? ThemeProvider.theme.onPrimary : ThemeProvider.theme.onSecondary
        }
    }
    Image {
        id: picture
        anchors.fill: parent
        visible: avatar.hasPicture
        source: avatar.source
        asynchronous: true
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: avatar.radius * 4
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: picture.width; height: picture.height; radius: avatar.radius }
        }
    }
}
