// The drawn marks' geometry, point by point.
#include "shell/DrawnMarks.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

using namespace hl::DrawnMarks;

namespace {
// Builds each drawn mark's path, image or geometry at a known size and compares it with
// coordinates worked out by hand. Paths are checked element by element through one helper, which
// tests the index first because elementAt() needs a valid one, and then by asking whether chosen
// points lie inside. Images are checked by sampling single pixels whose positions follow from the
// mark's units and the scale.
void expectPoint(const QPainterPath& path, int index, double x, double y)
{
    ASSERT_LT(index, path.elementCount());
    const auto e = path.elementAt(index);
    EXPECT_NEAR(e.x, x, 1e-9) << "element " << index;
    EXPECT_NEAR(e.y, y, 1e-9) << "element " << index;
}
}  // namespace

TEST(DrawnMarks, CheckmarkIsAnOpenPolylineOffsetByTheOrigin)
{
    // The rectangle spans 4 to 16 on both axes, so the three points come to about (4, 10.79),
    // (7.94, 16) and (16, 4.68).
    const QPainterPath tick = checkmarkPath(QRectF(4, 4, 12, 12));  // the tick of a 20-point box
    ASSERT_EQ(tick.elementCount(), 3);
    expectPoint(tick, 0, 4, 4 + 12 * 30.0 / 53.0);
    expectPoint(tick, 1, 4 + 12 * 23.0 / 70.0, 16);
    expectPoint(tick, 2, 16, 4 + 12 * 3.0 / 53.0);
    EXPECT_TRUE(tick.elementAt(0).isMoveTo());
    // Closing the path would add a line back to the start, which the count of 3 above also rules
    // out.
    EXPECT_NE(tick.elementAt(2).x, tick.elementAt(0).x) << "the path is not closed";
}

TEST(DrawnMarks, StarGlintHasItsInnerCornersATenthFromTheCentreLines)
{
    const QPainterPath star = starGlintPath(QRectF(120, 44, 34, 34));
    // Fractions of the square, clockwise from the top, with tips and inner corners in turn. The
    // second one lands at 120 + 0.6 * 34 = 140.4 and 44 + 0.4 * 34 = 57.6.
    const double pts[][2] = {{0.5, 0}, {0.6, 0.4}, {1, 0.5}, {0.6, 0.6}, {0.5, 1}, {0.4, 0.6}, {0, 0.5}, {0.4, 0.4}};
    for (int i = 0; i < 8; ++i)
        expectPoint(star, i, 120 + pts[i][0] * 34, 44 + pts[i][1] * 34);
    EXPECT_TRUE(star.contains(QPointF(137, 61)));
    // This point is inside the bounding square but in the hollow between the top and left tips.
    EXPECT_FALSE(star.contains(QPointF(122, 46)));
}

TEST(DrawnMarks, MenuBarGlyphScalesByWidth)
{
    const QPainterPath unit = menuBarGlyphPath(24);
    // 18 / 24 = 0.75, the factor expected on every coordinate below.
    const QPainterPath small = menuBarGlyphPath(18);
    ASSERT_EQ(unit.elementCount(), small.elementCount());
    expectPoint(unit, 0, 18.1, 3.4);
    expectPoint(small, 0, 18.1 * 0.75, 3.4 * 0.75);
    EXPECT_NEAR(small.boundingRect().right(), unit.boundingRect().right() * 0.75, 1e-9);
    // Three closed subpaths: handle, head and star.
    int moves = 0;
    // Each subpath begins with one move element, so counting the moves counts the subpaths.
    for (int i = 0; i < unit.elementCount(); ++i)
        moves += unit.elementAt(i).isMoveTo() ? 1 : 0;
    EXPECT_EQ(moves, 3);
    EXPECT_TRUE(unit.contains(QPointF(4.6, 5.2))) << "the star's centre is filled";
    EXPECT_TRUE(unit.contains(QPointF(9, 16))) << "inside the brush head";
    EXPECT_FALSE(unit.contains(QPointF(20, 20)));
}

TEST(DrawnMarks, MenuBarGlyphImageIsATemplateAtScaleThree)
{
    const QImage image = menuBarGlyphImage(18, 3);
    EXPECT_EQ(image.width(), 54);
    EXPECT_EQ(image.devicePixelRatio(), 3.0);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    // The point (9, 16) in 24-unit space falls on pixel (20, 36) of the 54-pixel image.
    const QColor inHead = image.pixelColor(int(9 * 54 / 24.0), int(16 * 54 / 24.0));
    EXPECT_EQ(inHead.alpha(), 255);
    // The sum is zero only if all three channels are, so the ink is pure black and alpha alone
    // carries the shape.
    EXPECT_EQ(inHead.red() + inHead.green() + inHead.blue(), 0);
}

TEST(DrawnMarks, LogoMarkCornerAndHighlight)
{
    const LogoMarkGeometry g = logoMarkGeometry(40, 0.25);
    EXPECT_DOUBLE_EQ(g.cornerRadius, 10);
    EXPECT_DOUBLE_EQ(g.highlightCentre.y(), -4);
    EXPECT_DOUBLE_EQ(g.highlightCentre.x(), 12);
    EXPECT_DOUBLE_EQ(g.highlightRadius, 36);
    EXPECT_EQ(g.gradientStart, QPointF(4.8, 0));
    // The gradient runs from top to bottom with equal side insets: 4.8 from the left at the start,
    // 40 - 35.2 = 4.8 from the right at the end.
    EXPECT_EQ(g.gradientEnd, QPointF(35.2, 40));
}

TEST(DrawnMarks, BrushTurnsAnticlockwiseAboutItsPivot)
{
    const QTransform turn = brushShineTurn();
    EXPECT_EQ(turn.map(QPointF(92, 96)), QPointF(92, 96));
    // With y down, a point straight below the pivot moves to the right when turned by -32°.
    const QPointF below = turn.map(QPointF(92, 146));
    // The offset (0, 50) becomes about (26.5, 42.4), so the point lands near (118.5, 138.4), still
    // 50 from the pivot.
    EXPECT_GT(below.x(), 92);
    EXPECT_NEAR(QLineF(QPointF(92, 96), below).length(), 50, 1e-9);
    const QPainterPath head = brushHeadPath();
    expectPoint(head, 0, 70, 100);
    expectPoint(head, 2, 124, 140);
    EXPECT_EQ(brushBristlesPath().elementCount(), 6);
}

TEST(DrawnMarks, BrushShineDrawsOnAClearCanvasScaledBySize)
{
    QImage image(92, 92, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before the corner can be
    // expected to be transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintBrushShine(painter, 92, Qt::white, QColor(0x2A, 0x6F, 0xDB));
    painter.end();
    EXPECT_EQ(image.pixelColor(2, 90).alpha(), 0);
    // Centre of the large dot (44, 50) in units = (22, 25) at half scale, tint at 0.85.
    EXPECT_NEAR(image.pixelColor(22, 25).alphaF(), 0.85, 0.02);
    // Centre of the star (137, 61) → (68.5, 30.5): fully tinted.
    EXPECT_EQ(image.pixelColor(68, 30).alpha(), 255);
}
