import QtQuick
import QtQuick.Shapes
import Parvel.App

// The layer behind every glass surface: the page colour with two soft light
// pools, so frosted surfaces have colour to blur.
Item {
    id: backdrop
    readonly property bool dark: ThemeProvider.theme.dark
    readonly property color base: dark ? AppPalette.shellDark : ThemeProvider.theme.scaffoldBackground
    readonly property color glowA: ThemeProvider.theme.primary
    readonly property color glowB: ThemeProvider.theme.tertiary
    readonly property var gradientStops: ThemeProvider.theme.backgroundGradient

    Rectangle { anchors.fill: parent; color: backdrop.base }
    Shape {
        anchors.fill: parent
        visible: backdrop.gradientStops.length > 0
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0; x2: backdrop.width; y2: backdrop.height
                GradientStop { position: 0; color: backdrop.gradientStops.length > 0 ? backdrop.gradientStops[0] : "transparent" }
                GradientStop { position: 1; color: backdrop.gradientStops.length > 0 ? backdrop.gradientStops[backdrop.gradientStops.length - 1] : "transparent" }
            }
            startX: 0; startY: 0
            PathLine { x: backdrop.width; y: 0 }
            PathLine { x: backdrop.width; y: backdrop.height }
            PathLine { x: 0; y: backdrop.height }
            PathLine { x: 0; y: 0 }
        }
    }
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            fillGradient: RadialGradient {
                centerX: backdrop.width * 0.18; centerY: backdrop.height * 0.08
                centerRadius: Math.max(backdrop.width, backdrop.height) * 0.55
                focalX: centerX; focalY: centerY
                GradientStop { position: 0; color: Qt.rgba(backdrop.glowA.r, backdrop.glowA.g, backdrop.glowA.b, backdrop.dark ? 0.20 : 0.22) }
                GradientStop { position: 1; color: "transparent" }
            }
            startX: 0; startY: 0
            PathLine { x: backdrop.width; y: 0 }
            PathLine { x: backdrop.width; y: backdrop.height }
            PathLine { x: 0; y: backdrop.height }
            PathLine { x: 0; y: 0 }
        }
        ShapePath {
            strokeWidth: -1
            fillGradient: RadialGradient {
                centerX: backdrop.width * 0.92; centerY: backdrop.height * 0.95
                centerRadius: Math.max(backdrop.width, backdrop.height) * 0.5
                focalX: centerX; focalY: centerY
                GradientStop { position: 0; color: Qt.rgba(backdrop.glowB.r, backdrop.glowB.g, backdrop.glowB.b, backdrop.dark ? 0.14 : 0.18) }
                GradientStop { position: 1; color: "transparent" }
            }
            startX: 0; startY: 0
            PathLine { x: backdrop.width; y: 0 }
            PathLine { x: backdrop.width; y: backdrop.height }
            PathLine { x: 0; y: backdrop.height }
            PathLine { x: 0; y: 0 }
        }
    }
}
