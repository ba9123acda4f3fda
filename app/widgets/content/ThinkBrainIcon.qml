import QtQuick
import QtQuick.Shapes

// The brain glyph of reasoning panels and the composer's thinking control,
// drawn from its outline and folds in a 24 x 24 design square, centred in the
// largest square that fits. Filled when active, outlined otherwise.
Item {
    id: icon

    property real size: 16
    property color color: "white"
    property bool active: false

    readonly property string folds: "M 12 5.4 C 11.2 8.4 12.8 11.2 12 14.6 C 11.4 16.6 12.4 18 12 19.6 "
        + "M 5.6 8.2 C 7.4 7.6 8.6 9.4 7.8 11 M 4.8 12.2 C 6.6 11.6 8.2 13.4 7.2 15.2 "
        + "M 6.6 16.6 C 8 16 9.4 17.2 8.8 18.4 M 18.4 8.2 C 16.6 7.6 15.4 9.4 16.2 11 "
        + "M 19.2 12.2 C 17.4 11.6 15.8 13.4 16.8 15.2 M 17.4 16.6 C 16 16 14.6 17.2 15.2 18.4"
    readonly property string outline: "M 12 3.6 C 15.6 3.2 19.1 4.8 20.6 7.6 C 22.2 9.2 22.6 11.6 21.7 13.8 "
        + "C 21.9 15.7 20.8 17.6 19 18.6 C 18.2 19.6 16.8 20.2 15.4 20.2 L 13.35 22.2 "
        + "C 12.9 22.55 12.1 22.55 11.65 22.2 L 8.6 20.2 C 7.2 20.2 5.8 19.6 5 18.6 "
        + "C 3.2 17.6 2.1 15.7 2.3 13.8 C 1.4 11.6 1.8 9.2 3.4 7.6 C 4.9 4.8 8.4 3.2 12 3.6 Z"
    readonly property real side: Math.min(width, height)

    implicitWidth: size
    implicitHeight: size

    Shape {
        width: 24
        height: 24
        x: (icon.width - icon.side) / 2
        y: (icon.height - icon.side) / 2
        scale: icon.side / 24
        transformOrigin: Item.TopLeft
        antialiasing: true

        ShapePath {
            fillColor: icon.active ? icon.color : "transparent"
            strokeColor: icon.active ? "transparent" : icon.color
            strokeWidth: icon.active ? 0 : 1.7
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.outline }
        }
        ShapePath {
            fillColor: "transparent"
            // Active: the colour taken 38 % of the way to black at alpha 0.42.
            strokeColor: icon.active ? Qt.rgba(icon.color.r * 0.62, icon.color.g * 0.62, icon.color.b * 0.62, 0.42)
                                     : Qt.rgba(icon.color.r, icon.color.g, icon.color.b, 0.85)
            strokeWidth: 1.15
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.folds }
        }
    }
}
