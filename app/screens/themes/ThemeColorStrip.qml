import QtQuick
import Parvel.App

// The colour strip at the top of a theme card: the background gradient from
// left to right, else equal swatches.
Item {
    id: strip
    property var gradientColors: []
    property var swatches: []
    height: 48
    clip: true

    // Rounded at the top only: the rounded body reaches below the clip.
    Rectangle {
        width: parent.width
        height: parent.height + 16
        radius: 16
        visible: strip.gradientColors.length > 0
        gradient: Gradient {
            id: fill
            orientation: Gradient.Horizontal
        }
        Component.onCompleted: strip.rebuild()
    }
    Row {
        visible: strip.gradientColors.length === 0
        Repeater {
            model: strip.swatches
            delegate: Item {
                id: swatch
                required property color modelData
                required property int index
                readonly property bool first: index === 0
                readonly property bool last: index === strip.swatches.length - 1
                width: strip.width / Math.max(1, strip.swatches.length)
                height: strip.height
                // The outer swatches carry the card's rounded top corners.
                Rectangle { width: parent.width; height: parent.height + 16; radius: (swatch.first || swatch.last) ? 16 : 0; color: swatch.modelData }
                Rectangle { visible: swatch.first && !swatch.last; x: parent.width / 2; width: parent.width / 2; height: parent.height; color: swatch.modelData }
                Rectangle { visible: swatch.last && !swatch.first; width: parent.width / 2; height: parent.height; color: swatch.modelData }
            }
        }
    }
    Component { id: stopMaker; GradientStop {} }
    function rebuild() {
        const stops = []
        const n = gradientColors.length
        for (let i = 0; i < n; ++i)
            stops.push(stopMaker.createObject(fill, { position: n === 1 ? 0 : i / (n - 1), color: gradientColors[i] }))
        fill.stops = stops
    }
    onGradientColorsChanged: rebuild()
}
