import QtQuick
import Qt5Compat.GraphicalEffects
import Parvel.App

// A persona's portrait in the Personas tab: the avatar covering the area (a
// pack picture whole), or a diagonal wash of the accent with a face, under the
// tab's edge wash.
Item {
    id: art
    property string source: ""
    property bool isPack: false
    property color accent: ThemeProvider.theme.primary
    property color second: "#2B6CFF"
    property real cornerRadius: 16
    readonly property bool showsImage: source.length > 0 && picture.status !== Image.Error

    LinearGradient {
        anchors.fill: parent
        visible: !art.showsImage || art.isPack
        start: Qt.point(0, 0)
        end: Qt.point(width, height)
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(art.accent.r, art.accent.g, art.accent.b, 0.85) }
            GradientStop { position: 1; color: Qt.rgba(art.accent.r, art.accent.g, art.accent.b, 0.45) }
        }
    }
    AppIcon {
        anchors.centerIn: parent
        visible: !art.showsImage
        name: "face"
        size: 48
        color: Qt.rgba(1, 1, 1, 0.7)
    }
    Image {
        id: picture
        anchors.fill: parent
        source: art.source
        sourceSize: Qt.size(Math.ceil(width * 1.5), Math.ceil(height * 1.5))
        fillMode: art.isPack ? Image.PreserveAspectFit : Image.PreserveAspectCrop
        verticalAlignment: art.isPack ? Image.AlignVCenter : Image.AlignTop
        asynchronous: true
        cache: false
        visible: art.source.length > 0
    }
    PersonaEdgeWash {
        anchors.fill: parent
        primary: art.accent
        secondary: art.second
        strengths: [0.5, 0.45, 0.32, 0.32]
        reach: 0.2
        midStop: 0.12
        endStop: 0.55
        inset: 2
        cornerRadius: 22
        rimWidth: 1.8
        glowWidth: 10
        glowBlur: 11
        rim: [Qt.rgba(art.accent.r, art.accent.g, art.accent.b, 0.7), Qt.rgba(1, 1, 1, 0.28),
              Qt.rgba(art.second.r, art.second.g, art.second.b, 0.65)]
        glow: [Qt.rgba(art.accent.r, art.accent.g, art.accent.b, 0.28), Qt.rgba(art.second.r, art.second.g, art.second.b, 0.22)]
    }
}
