import QtQuick
import Parvel.App

// A round avatar beside or above a message: the chosen picture cut to a
// circle (drawn on a canvas, which every renderer supports), or an icon on the
// role's colour when there is none or it cannot be read.
Item {
    id: avatar
    property string source: ""
    property real radius: 26
    property bool isUser: false
    // A persona chat's reply: the persona's avatar with its focus and colour.
    property var persona: null
    readonly property bool hasPicture: persona === null && source.length > 0 && probe.status === Image.Ready
    width: radius * 2
    height: radius * 2

    Rectangle {
        anchors.fill: parent
        radius: avatar.radius
        color: avatar.isUser ? ThemeProvider.theme.primary : ThemeProvider.theme.secondary
        visible: !avatar.hasPicture && avatar.persona === null
        AppIcon {
            anchors.centerIn: parent
            name: avatar.isUser ? "person" : "smart_toy"
            size: avatar.radius * 1.2
            color: avatar.isUser ? ThemeProvider.theme.onPrimary : ThemeProvider.theme.onSecondary
        }
    }
    PersonaAvatar {
        objectName: "personaReplyAvatar"
        visible: avatar.persona !== null
        radius: avatar.radius
        source: avatar.persona ? avatar.persona.source : ""
        backgroundColor: avatar.persona && avatar.persona.hasColor ? avatar.persona.color : ThemeProvider.theme.secondary
        iconColor: ThemeProvider.theme.onSecondary
        fallbackIcon: "smart_toy"
        focusX: avatar.persona ? avatar.persona.focusX : 0
        focusY: avatar.persona ? avatar.persona.focusY : -0.28
        zoom: avatar.persona ? avatar.persona.zoom : 1
    }
    // Loads the picture and tells its size; the canvas draws it.
    Image {
        id: probe
        visible: false
        source: avatar.persona === null ? avatar.source : ""
        asynchronous: true
        sourceSize.width: avatar.radius * 4
        onStatusChanged: if (status === Image.Ready) circle.loadImage(source)
    }
    Canvas {
        id: circle
        anchors.fill: parent
        visible: avatar.hasPicture
        onImageLoaded: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            if (!isImageLoaded(probe.source) || probe.implicitWidth <= 0) return
            // Cover: the middle square of the picture fills the circle.
            const side = Math.min(probe.implicitWidth, probe.implicitHeight)
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, Math.min(width, height) / 2, 0, 2 * Math.PI)
            ctx.closePath()
            ctx.clip()
            ctx.drawImage(probe.source, (probe.implicitWidth - side) / 2, (probe.implicitHeight - side) / 2, side, side,
                          0, 0, width, height)
        }
    }
}
