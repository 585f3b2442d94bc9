// A rounded rectangle filled with a gradient from its top-left corner to its bottom-right
// corner: a Rectangle's own gradient runs along one axis only. The gradient is laid out on the
// unit square and stretched over the rectangle, so on a wide button too the middle colour runs
// along the other diagonal, from the top-right corner to the bottom-left one.
import QtQuick
import QtQuick.Shapes

// The layer that smooths the corners belongs to the inner shape: an effect given this item as
// its source (a shadow) makes a texture of its own, and one given a layered item would take
// that layer over, drawing the fill inset when the effect is hidden.
Item {
    id: fill
    property color startColor
    property color endColor
    property real radius: 0
    readonly property real cornerRadius: Math.max(0, Math.min(radius, width / 2, height / 2))

    // The gradient's axis is perpendicular to the diagonal from top-right to bottom-left:
    // along (height, width), reaching the bottom-right corner's level at its end.
    readonly property real axisScale: width > 0 && height > 0 ? 2 * width * height / (width * width + height * height) : 0

    Shape {
        anchors.fill: parent
        // Smooth rounded corners, as a Rectangle draws them.
        layer.enabled: true
        layer.samples: 4

        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: fill.height * fill.axisScale
                y2: fill.width * fill.axisScale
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
}
