import QtQuick
import Parvel.App

// The chat-bubble logo: shadowed white bubble, three faint text bars and the
// monogram. Drawn from rectangles, text and one vertex-coloured tail, the
// kinds of node the screens after the splash draw anyway.
Item {
    id: logo
    property real size: 140
    width: size
    height: size * 1.1
    readonly property real bodyHeight: 0.85 * height
    readonly property real corner: 0.14 * width

    // 1. Soft shadow, 3 px low: the body's outline grown and shrunk in layers
    // whose opacities add up to a blur's fall-off; at 140 px wide, as all
    // else, and in step with the logo's size.
    readonly property real unit: size / 140
    Repeater {
        model: SplashGeometry.bubbleShadow()
        Rectangle {
            required property point modelData
            readonly property real grow: modelData.x * logo.unit
            x: -grow
            y: 3 * logo.unit - grow
            width: logo.width + 2 * grow
            height: logo.bodyHeight + 2 * grow
            radius: Math.max(0, logo.corner + grow)
            antialiasing: true
            color: Qt.rgba(0x31 / 255, 0x2E / 255, 0x81 / 255, modelData.y)
        }
    }
    // 2. Body and tail; below the body the gradient has reached its last colour.
    Rectangle {
        width: logo.width
        height: logo.bodyHeight
        radius: logo.corner
        antialiasing: true
        gradient: Gradient {
            GradientStop { position: 0; color: AppPalette.splashBubbleTop }
            GradientStop { position: 1; color: AppPalette.splashBubbleBottom }
        }
    }
    SplashFan {
        anchors.fill: parent
        shape: SplashFan.Tail
        color: AppPalette.splashBubbleBottom
    }
    // 3. Text bars: top edge and length as parts of the body.
    Repeater {
        model: [[0.28, 0.6], [0.42, 1.0], [0.56, 0.45]]
        Rectangle {
            required property var modelData
            x: 0.18 * logo.width
            y: modelData[0] * logo.bodyHeight
            width: modelData[1] * 0.55 * logo.width
            height: 0.045 * logo.bodyHeight
            radius: height / 2
            antialiasing: true
            color: Qt.rgba(0x4F / 255, 0x46 / 255, 0xE5 / 255, 0.10)
        }
    }
    // 4. Monogram, its size a part of the logo's.
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 0.32 * logo.bodyHeight - 0.15 * font.pixelSize
        text: "Pv"
        color: AppPalette.splashInk
        font.family: "Inter"
        font.pixelSize: logo.width * 52 / 140
        font.weight: Font.ExtraBold
    }
}
