// Geometry and painting of the program's own marks: the tick, the star, the brush drawing,
// the logo tile and the menu-bar glyph. Views draw through these so tests can check numbers.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QTransform>

namespace hl::DrawnMarks {

// Open polyline of the tick inside `rect`.
QPainterPath checkmarkPath(const QRectF& rect);
// Closed four-pointed star inside `rect`.
QPainterPath starGlintPath(const QRectF& rect);

// The brush drawing is laid out on a 184-unit square.
inline constexpr double brushShineUnits = 184.0;
// Turn of the handle, head and bristles: -32 degrees about (92, 96), in units.
QTransform brushShineTurn();
QPainterPath brushHandlePath();
QPainterPath brushHeadPath();
QPainterPath brushBristlesPath();
// Draws the brush, star and dots on a square of side `size` whose top-left is (0, 0).
void paintBrushShine(QPainter& painter, double size, const QColor& tint, const QColor& bristleLine);

// The logo tile: rounded square, highlight and brush drawing.
struct LogoMarkGeometry {
    double cornerRadius;
    QPointF gradientStart;   // linear gradient, points in the tile's coordinates
    QPointF gradientEnd;
    QPointF highlightCentre;
    double highlightRadius;
};
LogoMarkGeometry logoMarkGeometry(double size, double cornerRatio);
void paintLogoMark(QPainter& painter, double size, double cornerRatio);

// The menu-bar glyph: one path of three closed subpaths, laid out on a 24-unit square and
// scaled by `width` / 24 on both axes.
QPainterPath menuBarGlyphPath(double width);
void paintMenuBarGlyph(QPainter& painter, double width);
// The glyph rendered black on clear at `points` x `points`, `scale` pixels per point; the
// status item uses it as a template (mask) image.
QImage menuBarGlyphImage(int points = 18, int scale = 3);

// A rounded rectangle standing in for the platform's continuous corners.
QPainterPath roundedRectPath(const QRectF& rect, double radius);

}  // namespace hl::DrawnMarks
