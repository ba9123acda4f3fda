import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects as Effects
import Parvel.App

// The voice panel's orb: it breathes while a reply is awaited or spoken,
// grows with the microphone level while listening, and takes the taps that
// drive the conversation. It only draws what the panel's model says.
Item {
    id: orb
    property real level: 0
    property bool capturing: false
    property bool speaking: false
    property bool busy: false
    property color accent: ThemeProvider.theme.primary
    property real size: 112
    signal tapped()
    signal longPressed()

    objectName: "voiceOrb"
    width: size
    height: size

    readonly property bool ringsShown: capturing || speaking || busy
    // The level as a share: the recognisers report 0 to 1 (silence to loud);
    // anything outside draws as the nearest end.
    readonly property real d: Math.max(0, Math.min(1, level))
    property real pulse: 1.0
    property real wave: 0
    readonly property real coreScale: capturing ? 1 + 0.18 * d
                                    : speaking ? 0.92 + 0.12 * pulse
                                    : busy ? 1 + 0.04 * Math.sin(2 * Math.PI * pulse)
                                    : 1

    function tint(alpha) { return Qt.rgba(accent.r, accent.g, accent.b, alpha) }

    // Motion only while something happens: an idle orb draws no frames.
    SequentialAnimation on pulse {
        running: orb.visible && (orb.speaking || orb.busy)
        loops: Animation.Infinite
        NumberAnimation { from: 1.0; to: 1.25; duration: 1500; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1.25; to: 1.0; duration: 1500; easing.type: Easing.InOutQuad }
    }
    NumberAnimation on wave {
        running: orb.visible && orb.capturing
        from: 0; to: 1; duration: 800
        loops: Animation.Infinite
    }

    // The two ripple rings behind the core.
    Rectangle {
        objectName: "voiceOrbInnerRing"
        visible: orb.ringsShown
        anchors.centerIn: parent
        width: (0.92 + 0.08 * orb.d) * orb.size
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 1.5
        border.color: orb.tint(0.12 + 0.1 * orb.d)
    }
    Rectangle {
        objectName: "voiceOrbOuterRing"
        visible: orb.ringsShown
        anchors.centerIn: parent
        width: (1.08 + 0.12 * orb.d) * orb.size
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 1.5
        border.color: orb.tint(0.07 + 0.06 * orb.d)
    }

    Item {
        id: core
        objectName: "voiceOrbCore"
        anchors.centerIn: parent
        width: 0.62 * orb.size
        height: width
        scale: orb.coreScale

        Effects.RectangularGlow {
            anchors.fill: parent
            cornerRadius: width / 2
            glowRadius: orb.ringsShown ? 18 : 9
            spread: orb.ringsShown ? 0.2 : 0
            color: orb.tint(orb.ringsShown ? 0.45 : 0.18)
        }
        Shape {
            anchors.fill: parent
            ShapePath {
                strokeWidth: 0
                strokeColor: "transparent"
                fillGradient: RadialGradient {
                    centerX: core.width / 2; centerY: core.height / 2
                    focalX: centerX; focalY: centerY
                    centerRadius: core.width / 2; focalRadius: 0
                    GradientStop { position: 0; color: orb.tint(0.95) }
                    GradientStop { position: 0.55; color: orb.tint(1.0) }
                    GradientStop { position: 1.0; color: orb.tint(0.82) }
                }
                PathAngleArc {
                    centerX: core.width / 2; centerY: core.height / 2
                    radiusX: core.width / 2; radiusY: core.height / 2
                    startAngle: 0; sweepAngle: 360
                }
            }
        }

        // Listening: five bars that follow the level.
        Row {
            objectName: "voiceOrbWaveform"
            visible: orb.capturing
            anchors.centerIn: parent
            spacing: 4
            Repeater {
                model: 5
                Rectangle {
                    required property int index
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    width: 3
                    radius: 2
                    height: Math.max(4, Math.min(22, 6 + 12 * orb.d + 5 * orb.d * Math.sin(2 * Math.PI * orb.wave + 0.9 * index)))
                    color: Qt.rgba(1, 1, 1, 0.9)
                }
            }
        }
        // Waiting: a small spinner.
        Shape {
            id: spinner
            objectName: "voiceOrbSpinner"
            visible: !orb.capturing && orb.busy
            anchors.centerIn: parent
            width: 28
            height: 28
            ShapePath {
                strokeWidth: 2.5
                strokeColor: Qt.rgba(1, 1, 1, 0.9)
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc { centerX: 14; centerY: 14; radiusX: 12; radiusY: 12; startAngle: 0; sweepAngle: 270 }
            }
            RotationAnimator on rotation {
                running: spinner.visible
                from: 0; to: 360; duration: 900
                loops: Animation.Infinite
            }
        }
        AppIcon {
            objectName: "voiceOrbIcon"
            visible: !orb.capturing && !orb.busy
            anchors.centerIn: parent
            name: orb.speaking ? "graphic_eq" : "mic_none"
            size: 0.22 * orb.size
            color: Qt.rgba(1, 1, 1, 0.92)
        }
    }

    TapHandler {
        onTapped: orb.tapped()
        onLongPressed: orb.longPressed()
    }
}
