// A rounded rectangle filled with a gradient from its top-left corner to its bottom-right
// corner: a Rectangle's own gradient runs along one axis only.
import QtQuick
import QtQuick.Shapes

Shape {
    id: fill
    property color startColor
    property color endColor
    property real radius: 0
    readonly property real cornerRadius: Math.max(0, Math.min(radius, width / 2, height / 2))

    // Smooth rounded corners, as a Rectangle draws them.
    layer.enabled: true
    layer.samples: 4

    ShapePath {
        strokeWidth: -1
        strokeColor: "transparent"
        fillGradient: LinearGradient {
            x1: 0
            y1: 0
            x2: fill.width
            y2: fill.height
            GradientStop { position: 0; color: fill.startColor }
            GradientStop { position: 1; color: fill.endColor }
        }
        startX: fill.cornerRadius
        startY: 0
        PathLine { x: fill.width - fill.cornerRadius; y: 0 }
        PathArc { x: fill.width; y: fill.cornerRadius; radiusX: fill.cornerRadius; radiusY: fill.cornerRadius }
        PathLine { x: fill.width; y: fill.height - fill.cornerRadius }
        PathArc { x: fill.width - fill.cornerRadius; y: fill.height; radiusX: fill.cornerRadius; radiusY: fill.cornerRadius }
        PathLine { x: fill.cornerRadius; y: fill.height }
        PathArc { x: 0; y: fill.height - fill.cornerRadius; radiusX: fill.cornerRadius; radiusY: fill.cornerRadius }
        PathLine { x: 0; y: fill.cornerRadius }
        PathArc { x: fill.cornerRadius; y: 0; radiusX: fill.cornerRadius; radiusY: fill.cornerRadius }
    }
}
