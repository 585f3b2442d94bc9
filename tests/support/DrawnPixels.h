// Reading what a window drew: the box of an item's pixels that stand out from the colour
// behind it, for checks that a control draws across the size it is given.
#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>

namespace hl::test {

// The box, in scene points, around the pixels within `item` (and 4 points around it) that
// differ from `background` by more than `threshold` (summed over red, green and blue); an empty
// rectangle when it drew nothing there.
inline QRectF drawnBox(const QImage& image, const QQuickItem* item, qreal dpr, QColor background, int threshold = 40)
{
    const QRectF scene = item->mapRectToScene(QRectF(-4, -4, item->width() + 8, item->height() + 8));
    const QRect pixels((scene.topLeft() * dpr).toPoint(), (scene.bottomRight() * dpr).toPoint());
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = std::max(0, pixels.top()); y <= std::min(image.height() - 1, pixels.bottom()); ++y)
        for (int x = std::max(0, pixels.left()); x <= std::min(image.width() - 1, pixels.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                          std::abs(c.blue() - background.blue());
            if (d > threshold) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    if (left > right)
        return {};
    return QRectF(left / dpr, top / dpr, (right - left + 1) / dpr, (bottom - top + 1) / dpr);
}

// The colour just outside `item`'s left edge, at its vertical centre: what it is drawn on.
inline QColor colourBeside(const QImage& image, const QQuickItem* item, qreal dpr)
{
    const QPointF p = item->mapToScene(QPointF(-6, item->height() / 2));
    return image.pixelColor((p * dpr).toPoint());
}

// True when a spinner item drew across at least three quarters of its size.
inline bool drawsFullSize(const QImage& image, const QQuickItem* spinner, qreal dpr, QColor background)
{
    const QRectF box = drawnBox(image, spinner, dpr, background);
    const qreal size = std::min(spinner->width(), spinner->height());
    return size > 0 && box.width() >= 0.75 * size && box.height() >= 0.75 * size;
}

// The colours 6 points in from the four corners of `item` (and 14 along its long side, clear of
// the rounded corner): top-left, top-right, bottom-left, bottom-right.
struct Corners {
    QColor topLeft, topRight, bottomLeft, bottomRight;
};
inline Corners cornerColours(const QImage& image, const QQuickItem* item, qreal dpr)
{
    const qreal w = item->width(), h = item->height();
    auto at = [&](qreal x, qreal y) { return image.pixelColor((item->mapToScene(QPointF(x, y)) * dpr).toPoint()); };
    return {at(14, 6), at(w - 14, 6), at(14, h - 6), at(w - 14, h - 6)};
}
// A fill running from its top-left corner to its bottom-right one: those two differ, and the
// other two corners, on the middle line, match (a left-to-right fill makes them differ as much).
inline bool runsCornerToCorner(const Corners& c, int minimumSpread)
{
    auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    return distance(c.topLeft, c.bottomRight) >= minimumSpread && distance(c.topRight, c.bottomLeft) * 4 <= minimumSpread;
}

// The width, in points, from the first to the last pixel that `isFill` accepts on the row
// through the middle of `item` (searched 12 points beyond either side); 0 when none.
inline qreal fillWidth(const QImage& image, const QQuickItem* item, qreal dpr, const std::function<bool(QColor)>& isFill)
{
    const QPointF origin = item->mapToScene(QPointF(0, item->height() / 2));
    const int y = int(origin.y() * dpr);
    int left = -1, right = -1;
    for (int x = std::max(0, int((origin.x() - 12) * dpr)); x < std::min(image.width(), int((origin.x() + item->width() + 12) * dpr)); ++x)
        if (isFill(image.pixelColor(x, y))) {
            if (left < 0)
                left = x;
            right = x;
        }
    return left < 0 ? 0 : (right - left + 1) / dpr;
}

// What a picture about to be saved shows: the whole window, drawn (a picture of one colour is
// a window that drew nothing), and each of `shown` (items the test says are on screen, by
// name) drawn where it lies, standing out from what is beside it.
inline void expectShows(const QImage& picture, QQuickWindow* window, const QList<QPair<QString, QQuickItem*>>& shown,
                        const QString& pictureName)
{
    SCOPED_TRACE(pictureName.toStdString());
    const qreal dpr = window->devicePixelRatio();
    EXPECT_EQ(picture.size(), (QSizeF(window->size()) * dpr).toSize());
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 7)
        for (int x = 0; x < picture.width(); x += 7)
            colours.insert(picture.pixel(x, y));
    EXPECT_GE(colours.size(), 8) << "the picture is nearly blank";
    for (const auto& [name, item] : shown) {
        ASSERT_NE(item, nullptr) << name.toStdString() << " is not on screen";
        EXPECT_TRUE(item->isVisible() && item->width() > 0 && item->height() > 0) << name.toStdString();
        EXPECT_FALSE(drawnBox(picture, item, dpr, colourBeside(picture, item, dpr)).isEmpty())
            << name.toStdString() << " draws nothing where it lies";
    }
}

}  // namespace hl::test
