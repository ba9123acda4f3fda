import QtQuick
import Parvel.App

// A persona's portrait in the Personas tab, cut to its rounded corners: the
// avatar covering the area (a pack picture whole, on a wash of the accent),
// or that wash with a face, under the tab's edge wash.
Item {
    id: art
    property string source: ""
    property bool isPack: false
    property color accent: ThemeProvider.theme.primary
    property color second: ThemeProvider.theme.secondary
    property real cornerRadius: 16
    readonly property bool showsImage: picture.showsPicture
    readonly property var washStops: [[0, Qt.rgba(accent.r, accent.g, accent.b, 0.85)],
                                      [1, Qt.rgba(accent.r, accent.g, accent.b, 0.45)]]

    PersonaPictureCanvas {
        id: picture
        anchors.fill: parent
        source: art.source
        mode: art.isPack ? "fit" : "cover"
        alignY: -1
        cornerRadius: art.cornerRadius
        fallbackStops: art.washStops
    }
    // A fitted pack picture leaves bands: the wash shows there.
    PersonaPictureCanvas {
        anchors.fill: parent
        z: -1
        visible: art.isPack && picture.showsPicture
        cornerRadius: art.cornerRadius
        fallbackStops: art.washStops
    }
    AppIcon {
        anchors.centerIn: parent
        visible: !art.showsImage
        name: "face"
        size: 48
        color: Qt.rgba(1, 1, 1, 0.7)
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
        clipRadius: art.cornerRadius
        rimWidth: 1.8
        glowWidth: 10
        glowBlur: 11
        rim: [Qt.rgba(art.accent.r, art.accent.g, art.accent.b, 0.7), Qt.rgba(1, 1, 1, 0.28),
              Qt.rgba(art.second.r, art.second.g, art.second.b, 0.65)]
        glow: [Qt.rgba(art.accent.r, art.accent.g, art.accent.b, 0.28), Qt.rgba(art.second.r, art.second.g, art.second.b, 0.22)]
    }
}
