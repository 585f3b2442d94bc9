// QML items that paint the drawn marks: Checkmark, StarGlint, BrushShine, LogoMark, MenuBarGlyph.
#pragma once

#include <QColor>
#include <QQuickPaintedItem>

namespace hl {

// The tick, stroked with round caps and joins. The path is laid out in a centred square of
// side `markSize` (the item's smaller side when not set) so the stroke is not clipped.
class CheckmarkItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Checkmark)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY appearanceChanged)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY appearanceChanged)
    Q_PROPERTY(double markSize READ markSize WRITE setMarkSize NOTIFY appearanceChanged)
public:
    explicit CheckmarkItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width);
    double markSize() const { return m_markSize; }
    void setMarkSize(double size);
    // The square the path is laid out in, in item coordinates.
    Q_INVOKABLE QRectF markRect() const;
signals:
    void appearanceChanged();

private:
    QColor m_color = Qt::white;
    double m_lineWidth = 2;
    double m_markSize = -1;
};

// A rounded rectangle stroked along its outline, the stroke centred on the edge. The rectangle
// is the item inset by `margin` on every side, so half the stroke can lie outside it.
class RoundedOutlineItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(RoundedOutline)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY appearanceChanged)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY appearanceChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY appearanceChanged)
    Q_PROPERTY(double margin READ margin WRITE setMargin NOTIFY appearanceChanged)
public:
    explicit RoundedOutlineItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width);
    double radius() const { return m_radius; }
    void setRadius(double radius);
    double margin() const { return m_margin; }
    void setMargin(double margin);
signals:
    void appearanceChanged();

private:
    QColor m_color = Qt::black;
    double m_lineWidth = 1;
    double m_radius = 0;
    double m_margin = 2;
};

// The four-pointed star, filled, in the item's rectangle.
class StarGlintItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(StarGlint)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit StarGlintItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
signals:
    void colorChanged();

private:
    QColor m_color = Qt::white;
};

// Brush, star and dots on a square of side `size`.
class BrushShineItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(BrushShine)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY appearanceChanged)
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY appearanceChanged)
    Q_PROPERTY(QColor bristleLine READ bristleLine WRITE setBristleLine NOTIFY appearanceChanged)
public:
    explicit BrushShineItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
    double size() const { return m_size; }
    void setSize(double size);
    QColor tint() const { return m_tint; }
    void setTint(const QColor& tint);
    QColor bristleLine() const { return m_bristleLine; }
    void setBristleLine(const QColor& color);
signals:
    void appearanceChanged();

private:
    double m_size = 40;
    QColor m_tint = Qt::white;
    QColor m_bristleLine = QColor(0x2A, 0x6F, 0xDB);
};

// The logo tile of side `size` with corner radius `size` x `cornerRatio`.
class LogoMarkItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(LogoMark)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY appearanceChanged)
    Q_PROPERTY(double cornerRatio READ cornerRatio WRITE setCornerRatio NOTIFY appearanceChanged)
public:
    explicit LogoMarkItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
    double size() const { return m_size; }
    void setSize(double size);
    double cornerRatio() const { return m_cornerRatio; }
    void setCornerRatio(double ratio);
signals:
    void appearanceChanged();

private:
    double m_size = 40;
    double m_cornerRatio = 0.25;
};

// The black menu-bar glyph, scaled by the item's width; the caller sizes it.
class MenuBarGlyphItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(MenuBarGlyph)
public:
    explicit MenuBarGlyphItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
};

}  // namespace hl
