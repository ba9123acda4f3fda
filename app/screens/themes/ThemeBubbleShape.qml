import QtQuick
import QtQuick.Shapes
import Parvel.App

// A filled box with its own radius per corner (top-left, top-right,
// bottom-right, bottom-left), as the bubble styles draw them.
Shape {
    id: shape
    property color fill: "grey"
    property var corners: [16, 16, 16, 16]
    readonly property real tl: Math.min(corners[0] ?? 0, width / 2, height / 2)
    readonly property real tr: Math.min(corners[1] ?? 0, width / 2, height / 2)
    readonly property real br: Math.min(corners[2] ?? 0, width / 2, height / 2)
    readonly property real bl: Math.min(corners[3] ?? 0, width / 2, height / 2)
    // Smooth curved corners without the curve renderer of later Qt versions.
    layer.enabled: true
    layer.samples: 4
    ShapePath {
        fillColor: shape.fill
        strokeWidth: -1
        startX: shape.tl
        startY: 0
        PathLine { x: shape.width - shape.tr; y: 0 }
        PathArc { x: shape.width; y: shape.tr; radiusX: shape.tr; radiusY: shape.tr }
        PathLine { x: shape.width; y: shape.height - shape.br }
        PathArc { x: shape.width - shape.br; y: shape.height; radiusX: shape.br; radiusY: shape.br }
        PathLine { x: shape.bl; y: shape.height }
        PathArc { x: 0; y: shape.height - shape.bl; radiusX: shape.bl; radiusY: shape.bl }
        PathLine { x: 0; y: shape.tl }
        PathArc { x: shape.tl; y: 0; radiusX: shape.tl; radiusY: shape.tl }
    }
}
