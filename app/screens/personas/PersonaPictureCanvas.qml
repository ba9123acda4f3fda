import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import Parvel.App

// A persona's picture cut to a rounded rectangle: covering the area at an
// alignment, fitted whole, or heavily blurred. The picture is decoded once at
// the size it is shown, never at the photo's full size, and drawn as an
// ordinary image, so a page that shows it and is left alone draws nothing.
// Without a picture, or when it cannot be read, a diagonal gradient of
// `fallbackStops` fills the shape.
Item {
    id: frame
    property string source: ""
    // "cover", "fit" or "blur".
    property string mode: "cover"
    property real cornerRadius: 0
    // Where a covering picture is anchored, -1 .. 1 on each axis.
    property real alignX: 0
    property real alignY: 0
    // How much larger than the area a blurred picture is drawn.
    property real blurScale: 1.18
    // [[position, color], ...] of the fallback's top-left to bottom-right gradient.
    property var fallbackStops: [[0, ThemeProvider.theme.primary], [1, ThemeProvider.theme.secondary]]
    // How far the blur reaches, in pixels.
    property real blurRadius: 36
    readonly property bool showsPicture: source.length > 0 && picture.status === Image.Ready
    readonly property bool failed: source.length > 0 && picture.status === Image.Error

    readonly property real pixelRatio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    readonly property real grow: mode === "blur" ? blurScale : 1
    // Asked for only once the area has a size: a zero size would decode the whole photo.
    readonly property bool sized: width >= 1 && height >= 1

    function stopAt(i) {
        const stops = fallbackStops || []
        if (stops.length === 0) return [i / 2, "transparent"]
        return stops[Math.min(i, stops.length - 1)]
    }

    Item {
        id: content
        anchors.fill: parent
        visible: frame.cornerRadius <= 0
        clip: true

        LinearGradient {
            anchors.fill: parent
            visible: !frame.showsPicture
            start: Qt.point(0, 0)
            end: Qt.point(width, height)
            gradient: Gradient {
                GradientStop { position: frame.stopAt(0)[0]; color: frame.stopAt(0)[1] }
                GradientStop { position: frame.stopAt(1)[0]; color: frame.stopAt(1)[1] }
                GradientStop { position: frame.stopAt(2)[0]; color: frame.stopAt(2)[1] }
            }
        }

        Image {
            id: picture
            objectName: "personaPicture"
            // Decoded to cover (or, fitted, to fit) the area it is drawn on.
            readonly property size area: Qt.size(Math.ceil(frame.width * frame.grow * frame.pixelRatio),
                                                 Math.ceil(frame.height * frame.grow * frame.pixelRatio))
            source: frame.sized ? frame.source : ""
            sourceSize: area
            fillMode: frame.mode === "fit" ? Image.PreserveAspectFit : Image.PreserveAspectCrop
            asynchronous: true
            cache: false
            smooth: true
            visible: frame.showsPicture && frame.mode !== "blur"
            // The decoded picture at its own size, placed by the alignment; a fitted one is centred.
            width: frame.mode === "fit" ? frame.width : implicitWidth / frame.pixelRatio
            height: frame.mode === "fit" ? frame.height : implicitHeight / frame.pixelRatio
            x: frame.mode === "fit" ? 0 : (frame.width - width) * (frame.alignX + 1) / 2
            y: frame.mode === "fit" ? 0 : (frame.height - height) * (frame.alignY + 1) / 2
        }

        FastBlur {
            x: picture.x
            y: picture.y
            width: picture.width
            height: picture.height
            visible: frame.showsPicture && frame.mode === "blur"
            source: frame.mode === "blur" ? picture : null
            radius: Math.min(64, frame.blurRadius * 1.5)
        }
    }

    Rectangle {
        id: mask
        anchors.fill: parent
        radius: frame.cornerRadius
        visible: false
    }
    Loader {
        anchors.fill: parent
        active: frame.cornerRadius > 0
        sourceComponent: OpacityMask {
            source: content
            maskSource: mask
        }
    }
}
