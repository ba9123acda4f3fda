import QtQuick
import Parvel.App

// The animated opening screen: the logo springs in with sparkles, the wordmark
// and tagline fade in, a shimmer sweeps, then everything fades out (~3.1 s) and
// `finished` fires once. Nothing fires when the splash is removed earlier.
Item {
    id: splash
    property string iconTheme: ""
    signal finished()

    // The three controllers.
    property real logoT: 0
    property real sparkleT: 0
    property real fadeT: 0
    // Derived values, each on its own interval and curve.
    property real logoScale: 0.4
    property real logoOpacity: 0
    property real logoSlide: 0.15
    property real textOpacity: 0
    property real taglineOpacity: 0
    readonly property real sparkleOpacity: {
        const x = Math.min(1, sparkleT / 0.3);
        return 1 - (1 - x) * (1 - x);
    }

    readonly property var colors: SplashGeometry.gradientFor(iconTheme)
    opacity: 1 - fadeT

    ParallelAnimation {
        id: logoAnimation
        NumberAnimation { target: splash; property: "logoScale"; from: 0.4; to: 1; duration: 800; easing.type: Easing.OutElastic; easing.amplitude: 1; easing.period: 0.4 }
        NumberAnimation { target: splash; property: "logoOpacity"; from: 0; to: 1; duration: 480; easing.type: Easing.OutQuad }
        NumberAnimation { target: splash; property: "logoSlide"; from: 0.15; to: 0; duration: 800; easing.type: Easing.OutCubic }
        SequentialAnimation {
            PauseAnimation { duration: 640 }
            NumberAnimation { target: splash; property: "textOpacity"; from: 0; to: 1; duration: 480; easing.type: Easing.OutQuad }
        }
        SequentialAnimation {
            PauseAnimation { duration: 960 }
            NumberAnimation { target: splash; property: "taglineOpacity"; from: 0; to: 1; duration: 480; easing.type: Easing.OutQuad }
        }
    }
    SequentialAnimation {
        id: sparkleAnimation
        loops: Animation.Infinite
        NumberAnimation { target: splash; property: "sparkleT"; from: 0; to: 1; duration: 2400 }
        NumberAnimation { target: splash; property: "sparkleT"; from: 1; to: 0; duration: 2400 }
    }
    NumberAnimation {
        id: fadeAnimation
        target: splash; property: "fadeT"; from: 0; to: 1; duration: 500; easing.type: Easing.InCubic
        onFinished: splash.finished()
    }
    // Timeline: logo from 0 ms, sparkles from 800 ms, fade-out from 2600 ms.
    Timer { id: sparkleStart; interval: 800; onTriggered: { sparkleAnimation.start(); fadeStart.start(); } }
    Timer { id: fadeStart; interval: 1800; onTriggered: fadeAnimation.start() }
    Component.onCompleted: { logoAnimation.start(); sparkleStart.start(); }

    // The diagonal gradient: a turned rectangle whose vertical gradient runs
    // from the top-left corner to the bottom-right one.
    Rectangle {
        readonly property var frame: SplashGeometry.backdropFor(splash.width, splash.height)
        x: frame.x
        y: frame.y
        width: frame.width
        height: frame.height
        rotation: frame.rotation
        gradient: Gradient {
            GradientStop { position: 0; color: splash.colors[0] }
            GradientStop { position: 1; color: splash.colors[1] }
        }
    }
    SplashNeuralDots { anchors.fill: parent }

    Column {
        id: centre
        anchors.centerIn: parent
        anchors.verticalCenterOffset: splash.logoSlide * height
        // The logo springs in by its sizes and places about the middle, not by a
        // scale transform: smooth edges and text under a scale are drawn one by
        // one, with graphics pipelines of their own that would stay for the run.
        Item {
            id: stage
            width: 140
            height: 154
            anchors.horizontalCenter: parent.horizontalCenter
            opacity: splash.logoOpacity
            // Where a point of the full-size logo is at the current scale.
            function placed(x, y) {
                return Qt.point(width / 2 + (x - width / 2) * splash.logoScale, height / 2 + (y - height / 2) * splash.logoScale)
            }
            SplashBubbleLogo {
                size: stage.width * splash.logoScale
                x: (stage.width - width) / 2
                y: (stage.height - height) / 2
            }
            // Each sparkle by its middle and full size.
            Repeater {
                model: [{ x: 148, y: -4, size: 20, phase: 0.0, opacity: 1 },
                        { x: 165, y: 11, size: 10, phase: 0.3, opacity: 0.6 },
                        { x: -10, y: -2, size: 12, phase: 0.6, opacity: 0.5 }]
                SplashSparkle {
                    required property var modelData
                    readonly property point middle: stage.placed(modelData.x, modelData.y)
                    size: modelData.size * splash.logoScale
                    x: middle.x - size / 2
                    y: middle.y - size / 2
                    phase: modelData.phase
                    controllerValue: splash.sparkleT
                    opacity: modelData.opacity * splash.sparkleOpacity
                }
            }
        }
        Item { width: 1; height: 28 }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            opacity: splash.textOpacity
            // Raised: one soft shadow under the first run (black at 15 %, 4 down, blur 12).
            Item {
                width: word.width
                height: word.height
                SoftShadow {
                    objectName: "splashWordShadow"
                    source: word
                    x: -reach
                    y: -reach
                    width: word.width + 2 * reach
                    height: word.height + 2 * reach
                    layers: [{ color: Qt.rgba(0, 0, 0, 0.15), blur: 12, dx: 0, dy: 4 }]
                }
                Text {
                    id: word
                    text: "Par"
                    color: "white"
                    font.family: "Inter"
                    font.pixelSize: ThemeProvider.theme.displaySmall + 4
                    font.weight: Font.ExtraBold
                    font.letterSpacing: -1
                }
            }
            Text {
                text: "vel"
                color: Qt.rgba(1, 1, 1, 0.85)
                font.family: "Inter"
                font.pixelSize: ThemeProvider.theme.displaySmall + 4
                font.weight: Font.Normal
                font.letterSpacing: 3
            }
        }
        Item { width: 1; height: 10 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            opacity: 0.55 * splash.taglineOpacity
            text: AppLocalizations.texts.splashTagline ?? ""
            color: "white"
            font.family: "Inter"
            font.pixelSize: ThemeProvider.theme.bodyMedium + 1
            font.letterSpacing: 4
        }
    }
    SplashShimmerBar {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 80
        opacity: 0.4 * splash.taglineOpacity
        value: splash.sparkleT
    }
}
