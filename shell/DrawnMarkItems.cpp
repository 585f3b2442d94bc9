// Painting of the drawn-mark items; the shapes themselves live in DrawnMarks.
#include "DrawnMarkItems.h"

#include "DrawnMarks.h"

#include <QPainter>

#include <algorithm>

namespace hl {

namespace {
// Ties QML properties to the painters in DrawnMarks. Each setter drops an unchanged value, stores
// a new one and signals the change, and an update() follows; the scene graph later calls paint(),
// which reads the stored members. The outlines come from DrawnMarks, while paint() here adds the
// pen, the fill or the centring. Every constructor runs prepare first, so that whatever lies
// behind a mark shows through its unpainted parts.
void prepare(QQuickPaintedItem* item)
{
    item->setAntialiasing(true);
    item->setFillColor(Qt::transparent);
    item->setOpaquePainting(false);
}
}  // namespace

CheckmarkItem::CheckmarkItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    prepare(this);
    // All three setters emit this one signal, so a single connection covers them; update() only
    // schedules a paint, so several changes before the next frame cost one repaint.
    connect(this, &CheckmarkItem::appearanceChanged, this, [this] { update(); });
}

void CheckmarkItem::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit appearanceChanged();
}

void CheckmarkItem::setLineWidth(double width)
{
    if (width == m_lineWidth)
        return;
    m_lineWidth = width;
    emit appearanceChanged();
}

void CheckmarkItem::setMarkSize(double size)
{
    if (size == m_markSize)
        return;
    m_markSize = size;
    emit appearanceChanged();
}

QRectF CheckmarkItem::markRect() const
{
    // A negative markSize, as at the start, means the smaller side less one line width, which
    // leaves half a stroke free at each end: a 20 x 16 item with a 2-wide line gets side 14 at (3,
    // 1). A set size, 0 included, is used as given. The max stops the side going negative in an
    // item thinner than its line.
    const double side = m_markSize >= 0 ? m_markSize : std::max(0.0, std::min(width(), height()) - m_lineWidth);
    return QRectF((width() - side) / 2, (height() - side) / 2, side, side);
}

void CheckmarkItem::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(m_color, m_lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(DrawnMarks::checkmarkPath(markRect()));
}

RoundedOutlineItem::RoundedOutlineItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    prepare(this);
    connect(this, &RoundedOutlineItem::appearanceChanged, this, [this] { update(); });
}

void RoundedOutlineItem::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit appearanceChanged();
}

void RoundedOutlineItem::setLineWidth(double width)
{
    if (width == m_lineWidth)
        return;
    m_lineWidth = width;
    emit appearanceChanged();
}

void RoundedOutlineItem::setRadius(double radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    emit appearanceChanged();
}

void RoundedOutlineItem::setMargin(double margin)
{
    if (margin == m_margin)
        return;
    m_margin = margin;
    emit appearanceChanged();
}

void RoundedOutlineItem::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(m_color, m_lineWidth));
    painter->setBrush(Qt::NoBrush);
    // The stroke straddles this rectangle's edge: margin 2 and line width 1 put it between 1.5 and
    // 2.5 from the item's edge.
    const QRectF rect(m_margin, m_margin, width() - 2 * m_margin, height() - 2 * m_margin);
    painter->drawPath(DrawnMarks::roundedRectPath(rect, m_radius));
}

StarGlintItem::StarGlintItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    prepare(this);
}

void StarGlintItem::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void StarGlintItem::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    // The star stretches with the item on each axis, so only a square item gives four equal
    // points.
    QPainterPath star = DrawnMarks::starGlintPath(QRectF(0, 0, width(), height()));
    star.setFillRule(Qt::WindingFill);
    painter->drawPath(star);
}

BrushShineItem::BrushShineItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    prepare(this);
    setImplicitSize(m_size, m_size);
    connect(this, &BrushShineItem::appearanceChanged, this, [this] { update(); });
}

void BrushShineItem::setSize(double size)
{
    if (size == m_size)
        return;
    m_size = size;
    // Must follow m_size, or an item with no explicit width and height would keep its old bounds
    // around a drawing of another size.
    setImplicitSize(size, size);
    emit appearanceChanged();
}

void BrushShineItem::setTint(const QColor& tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    emit appearanceChanged();
}

void BrushShineItem::setBristleLine(const QColor& color)
{
    if (color == m_bristleLine)
        return;
    m_bristleLine = color;
    emit appearanceChanged();
}

void BrushShineItem::paint(QPainter* painter)
{
    // Centred in the item; the drawing scales by its own size.
    painter->translate((width() - m_size) / 2, (height() - m_size) / 2);
    DrawnMarks::paintBrushShine(*painter, m_size, m_tint, m_bristleLine);
}

LogoMarkItem::LogoMarkItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    prepare(this);
    setImplicitSize(m_size, m_size);
    connect(this, &LogoMarkItem::appearanceChanged, this, [this] { update(); });
}

void LogoMarkItem::setSize(double size)
{
    if (size == m_size)
        return;
    m_size = size;
    setImplicitSize(size, size);
    emit appearanceChanged();
}

void LogoMarkItem::setCornerRatio(double ratio)
{
    if (ratio == m_cornerRatio)
        return;
    m_cornerRatio = ratio;
    emit appearanceChanged();
}

void LogoMarkItem::paint(QPainter* painter)
{
    // paintLogoMark draws from (0, 0), so the origin moves first: a 40 mark in a 60 x 50 item
    // starts at (10, 5).
    painter->translate((width() - m_size) / 2, (height() - m_size) / 2);
    DrawnMarks::paintLogoMark(*painter, m_size, m_cornerRatio);
}

MenuBarGlyphItem::MenuBarGlyphItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    prepare(this);
}

// The width alone sets the scale, so an item much shorter than it is wide loses the bottom of the
// glyph.
void MenuBarGlyphItem::paint(QPainter* painter) { DrawnMarks::paintMenuBarGlyph(*painter, width()); }

}  // namespace hl
