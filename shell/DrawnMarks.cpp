// The drawn marks, written out point by point in their own unit squares.
#include "DrawnMarks.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace hl::DrawnMarks {

// Builds the marks as paths and paints the composite ones. The tick, star and rounded rectangle
// fit a caller's rectangle, the brush parts stay in fixed units that paintBrushShine scales, and
// menuBarGlyphPath returns its path already scaled. paintLogoMark lays down tile and highlight,
// then calls paintBrushShine on top, so a change to the brush shows in the logo too. The paint
// functions save and restore the painter, so a caller keeps its own pen, brush and transform.
QPainterPath checkmarkPath(const QRectF& r)
{
    const double w = r.width();
    const double h = r.height();
    QPainterPath path;
    // The fractions come from a 70 x 53 box, where the tick runs (0, 30), (23, 53), (70, 3).
    path.moveTo(r.x() + 0, r.y() + h * 30.0 / 53.0);
    path.lineTo(r.x() + w * 23.0 / 70.0, r.y() + h);
    path.lineTo(r.x() + w, r.y() + h * 3.0 / 53.0);
    return path;
}

QPainterPath starGlintPath(const QRectF& r)
{
    auto at = [&r](double fx, double fy) { return QPointF(r.x() + fx * r.width(), r.y() + fy * r.height()); };
    QPainterPath path;
    path.moveTo(at(0.5, 0));
    path.lineTo(at(0.6, 0.4));
    path.lineTo(at(1, 0.5));
    path.lineTo(at(0.6, 0.6));
    path.lineTo(at(0.5, 1));
    path.lineTo(at(0.4, 0.6));
    path.lineTo(at(0, 0.5));
    path.lineTo(at(0.4, 0.4));
    path.closeSubpath();
    return path;
}

QPainterPath roundedRectPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    // Held to half the shorter side: on an 8 x 66 rectangle a radius of 10 becomes 4, and a
    // negative one 0.
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2.0);
    path.addRoundedRect(rect, r, r);
    return path;
}

QTransform brushShineTurn()
{
    QTransform t;
    // The call made last acts on a point first: (92, 96) moves to the origin, the turn happens
    // there, and this line moves it back. As y points down, the negative angle tips the handle's
    // top to the left.
    t.translate(92, 96);
    t.rotate(-32);
    t.translate(-92, -96);
    return t;
}

QPainterPath brushHandlePath() { return roundedRectPath(QRectF(86, 34, 8, 66), 4); }

QPainterPath brushHeadPath()
{
    QPainterPath path;
    path.moveTo(70, 100);
    path.lineTo(114, 100);
    path.lineTo(124, 140);
    // The curve bows the lower edge down to y = 146 at x = 92, which leaves room for the longer
    // middle bristle.
    path.quadTo(92, 152, 60, 140);
    path.closeSubpath();
    return path;
}

QPainterPath brushBristlesPath()
{
    QPainterPath path;
    path.moveTo(78, 108);
    path.lineTo(78, 138);
    path.moveTo(92, 110);
    path.lineTo(92, 144);
    path.moveTo(106, 108);
    path.lineTo(106, 138);
    return path;
}

void paintBrushShine(QPainter& painter, double size, const QColor& tint, const QColor& bristleLine)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double k = size / brushShineUnits;
    painter.scale(k, k);
    auto withOpacity = [](QColor c, double opacity) {
        // Multiplies the colour's own alpha instead of replacing it, so a half-transparent tint at
        // 0.85 ends near 0.425.
        c.setAlphaF(float(c.alphaF() * opacity));
        return c;
    };
    painter.setPen(Qt::NoPen);

    painter.save();
    // The true adds the turn to the current transform; otherwise it would replace the scale above
    // and the caller's offset. The inner save and restore keep the star and dots unturned.
    painter.setTransform(brushShineTurn(), true);
    painter.setBrush(withOpacity(tint, 0.95));
    painter.drawPath(brushHandlePath());
    painter.setBrush(tint);
    painter.drawPath(brushHeadPath());
    QPen bristle(withOpacity(bristleLine, 0.5), 3, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    bristle.setMiterLimit(10);
    painter.setPen(bristle);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(brushBristlesPath());
    painter.restore();

    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    QPainterPath star = starGlintPath(QRectF(120, 44, 34, 34));
    star.setFillRule(Qt::WindingFill);
    painter.drawPath(star);
    painter.setBrush(withOpacity(tint, 0.85));
    painter.drawEllipse(QRectF(34, 40, 20, 20));
    painter.setBrush(withOpacity(tint, 0.7));
    painter.drawEllipse(QRectF(126, 118, 12, 12));
    painter.restore();
}

LogoMarkGeometry logoMarkGeometry(double size, double cornerRatio)
{
    // The values follow the field order of LogoMarkGeometry. For size 100 the highlight's centre
    // is (30, -10), above the tile, so only its fading part shows.
    return {size * cornerRatio,
            QPointF(0.12 * size, 0),
            QPointF(0.88 * size, size),
            QPointF(0.3 * size, -0.1 * size),
            0.9 * size};
}

void paintLogoMark(QPainter& painter, double size, double cornerRatio)
{
    const LogoMarkGeometry g = logoMarkGeometry(size, cornerRatio);
    const QPainterPath tile = roundedRectPath(QRectF(0, 0, size, size), g.cornerRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);

    QLinearGradient brand(g.gradientStart, g.gradientEnd);
    brand.setColorAt(0, QColor(0x4F, 0x95, 0xFF));
    brand.setColorAt(0.48, QColor(0x2A, 0x6F, 0xDB));
    brand.setColorAt(1, QColor(0x1C, 0x4F, 0xA8));
    painter.setBrush(brand);
    painter.drawPath(tile);

    QRadialGradient highlight(g.highlightCentre, g.highlightRadius);
    highlight.setColorAt(0, QColor(255, 255, 255, 128));
    highlight.setColorAt(1, QColor(255, 255, 255, 0));
    // Keeps the highlight's square out of the rounded corners.
    painter.setClipPath(tile);
    painter.setBrush(highlight);
    painter.drawRect(QRectF(0, 0, size, size));
    painter.setClipping(false);

    paintBrushShine(painter, size, Qt::white, QColor(0x2A, 0x6F, 0xDB));
    painter.restore();
}

QPainterPath menuBarGlyphPath(double width)
{
    QPainterPath p;
    // Handle.
    p.moveTo(18.1, 3.4);
    p.quadTo(20.4, 3.4, 20.4, 5.7);
    p.lineTo(12.6, 13.6);
    p.lineTo(10.3, 11.3);
    p.closeSubpath();
    // Brush head.
    p.moveTo(11, 11.4);
    p.lineTo(14.2, 14.6);
    p.cubicTo(14.6, 15, 14.7, 15.5, 14.5, 16);
    p.lineTo(13, 20.2);
    p.cubicTo(12.8, 20.9, 12.1, 21.2, 11.4, 21);
    p.lineTo(4.7, 19.1);
    p.cubicTo(3.8, 18.9, 3.4, 17.9, 3.9, 17.1);
    p.lineTo(7, 12.2);
    p.cubicTo(7.3, 11.7, 7.8, 11.4, 8.4, 11.4);
    p.closeSubpath();
    // Star.
    p.moveTo(4.6, 2.2);
    p.cubicTo(5.14, 4.3, 5.5, 4.66, 7.6, 5.2);
    p.cubicTo(5.5, 5.74, 5.14, 6.1, 4.6, 8.2);
    p.cubicTo(4.06, 6.1, 3.7, 5.74, 1.6, 5.2);
    p.cubicTo(3.7, 4.66, 4.06, 4.3, 4.6, 2.2);
    p.closeSubpath();
    // Handle and head overlap in a thin strip and run in the same direction, so winding fill keeps
    // it solid where odd-even would leave a gap.
    p.setFillRule(Qt::WindingFill);
    const double k = width / 24.0;
    return QTransform::fromScale(k, k).map(p);
}

void paintMenuBarGlyph(QPainter& painter, double width)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPath(menuBarGlyphPath(width));
    painter.restore();
}

QImage menuBarGlyphImage(int points, int scale)
{
    // The defaults give 54 pixels; the minimum of 1 avoids a null image, which cannot be painted
    // on.
    const int pixels = std::max(1, points * scale);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintMenuBarGlyph(painter, pixels);
    painter.end();
    // Set after painting, because a painter opened on an image of ratio 3 would scale by 3 again
    // and draw the 54-pixel glyph 162 wide.
    image.setDevicePixelRatio(scale);
    return image;
}

}  // namespace hl::DrawnMarks
