// Renders the controls gallery, saves a screenshot and checks a few measured pixels.
#include <QDir>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include "DrawnPixels.h"
#include "shell/DesignTokens.h"

#include <cmath>

Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

namespace {

// Every switch's knob at its side and its track in its colour: the switches animate changes.
bool switchesSettled(QQuickWindow* window)
{
    for (QQuickItem* sw : window->contentItem()->findChildren<QQuickItem*>()) {
        auto* knob = sw->findChild<QQuickItem*>(QStringLiteral("knob"), Qt::FindDirectChildrenOnly);
        auto* track = sw->findChild<QQuickItem*>(QStringLiteral("track"), Qt::FindDirectChildrenOnly);
        if (!knob || !track || !sw->property("isOn").isValid())
            continue;
        const bool on = sw->property("isOn").toBool();
        const qreal margin = sw->property("knobMargin").toReal();
        const qreal side = on ? sw->property("trackWidth").toReal() - margin - sw->property("knobSize").toReal() : margin;
        const QColor colour = on ? sw->property("tint").value<QColor>() : QColor(QStringLiteral("#e4e7eb"));
        if (std::abs(knob->x() - side) > 0.01 || track->property("color").value<QColor>() != colour)
            return false;
    }
    return true;
}

QImage renderGallery(QQmlApplicationEngine& engine, QQuickWindow** windowOut)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl::fromLocalFile(QStringLiteral(HL_SOURCE_DIR "/tests/shell/ControlsGallery.qml")));
    if (engine.rootObjects().isEmpty())
        return {};
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    *windowOut = window;
    if (!window || !QTest::qWaitForWindowExposed(window))
        return {};
    if (!QTest::qWaitFor([window] { return switchesSettled(window); }, 5000))
        return {};
    QImage image = window->grabWindow();
    return image.convertToFormat(QImage::Format_RGB32);
}

QPoint scenePoint(QQuickItem* item, double x, double y, qreal dpr)
{
    const QPointF p = item->mapToScene(QPointF(x, y));
    return QPoint(int(std::floor(p.x() * dpr)), int(std::floor(p.y() * dpr)));
}

int whiteness(QRgb c) { return (qRed(c) + qGreen(c) + qBlue(c)) / 3; }

}  // namespace

TEST(ControlsGallery, RendersAndMatchesMeasuredPixels)
{
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
    const QImage image = renderGallery(engine, &window);
    ASSERT_FALSE(image.isNull()) << "the gallery did not render";
    const qreal dpr = window->devicePixelRatio();
    auto item = [window](const char* name) {
        return window->findChild<QQuickItem*>(QString::fromLatin1(name));
    };

    const QString dir = QStringLiteral(HL_BUILD_DIR "/screenshots");
    QDir().mkpath(dir);
    ASSERT_TRUE(image.save(dir + QStringLiteral("/controls-gallery.png")));

    // Tick width: a row through the long arm of a 40-point checked box. The arm rises at
    // atan((50/53) / (47/70)) from the horizontal, so a 6-point stroke cuts the row 6/sin(a) wide.
    {
        QQuickItem* box = item("checkboxChecked");
        ASSERT_NE(box, nullptr);
        const double side = 24;  // 0.6 x 40
        const double top = (40 - side) / 2;
        const double rowY = top + side * 0.2;
        const QPoint left = scenePoint(box, 0, rowY, dpr);
        const QPoint right = scenePoint(box, 40, rowY, dpr);
        int white = 0;
        for (int x = left.x(); x < right.x(); ++x)
            if (whiteness(image.pixel(x, left.y())) > 200)
                ++white;
        const double angle = std::atan((50.0 / 53.0 * side) / (47.0 / 70.0 * side));
        const double expected = 6.0 / std::sin(angle) * dpr;
        EXPECT_NEAR(white, expected, 1.6 * dpr) << "tick stroke across the row";
    }

    // Switch size: the tinted track of an "on" switch spans 52 x 28.
    {
        QQuickItem* sw = item("switchOn");
        ASSERT_NE(sw, nullptr);
        const QPoint origin = scenePoint(sw, 0, 0, dpr);
        const QPoint mid = scenePoint(sw, 8, 14, dpr);
        int columns = 0;
        for (int x = origin.x() - 4; x < origin.x() + int(60 * dpr); ++x)
            if (whiteness(image.pixel(x, mid.y())) < 235)
                ++columns;
        int rows = 0;
        for (int y = origin.y() - 4; y < origin.y() + int(36 * dpr); ++y)
            if (whiteness(image.pixel(mid.x(), y)) < 235)
                ++rows;
        EXPECT_NEAR(columns, 52 * dpr - 22 * dpr, 2 * dpr) << "the knob covers 22 of the 52 at this row";
        EXPECT_NEAR(rows, 28 * dpr, 2 * dpr);
        const QRgb track = image.pixel(mid);
        EXPECT_NEAR(qRed(track), 0x2A, 3);
        EXPECT_NEAR(qGreen(track), 0x6F, 3);
        EXPECT_NEAR(qBlue(track), 0xDB, 3);
    }

    // Opacity: a non-interactive switch is drawn at 0.68, a disabled tick box at 0.5.
    {
        const QRgb inert = image.pixel(scenePoint(item("switchOnInert"), 8, 14, dpr));
        EXPECT_NEAR(qRed(inert), 0.68 * 0x2A + 0.32 * 255, 3);
        EXPECT_NEAR(qGreen(inert), 0.68 * 0x6F + 0.32 * 255, 3);
        EXPECT_NEAR(qBlue(inert), 0.68 * 0xDB + 0.32 * 255, 3);

        const QRgb disabledFill = image.pixel(scenePoint(item("checkboxDisabledChecked"), 36, 20, dpr));
        EXPECT_NEAR(qRed(disabledFill), 0.5 * 0xee + 0.5 * 255, 2);
        EXPECT_NEAR(qBlue(disabledFill), 0.5 * 0xf3 + 0.5 * 255, 2);
        const QRgb checkedFill = image.pixel(scenePoint(item("checkboxChecked"), 36, 20, dpr));
        EXPECT_NEAR(qRed(checkedFill), 0x2A, 3);
    }

    // The unchecked box's outline straddles its edge: grey just outside and just inside it.
    {
        QQuickItem* box = item("checkboxUnchecked");
        const QPoint edge = scenePoint(box, 0, 20, dpr);
        QString row;
        for (int x = edge.x() - 3; x <= edge.x() + 3; ++x)
            row += QString::number(whiteness(image.pixel(x, edge.y()))) + u' ';
        EXPECT_LT(whiteness(image.pixel(edge.x() - 1, edge.y())), 250) << row.toStdString();
        EXPECT_LT(whiteness(image.pixel(edge.x(), edge.y())), 250) << row.toStdString();
        EXPECT_GT(whiteness(image.pixel(scenePoint(box, 20, 20, dpr))), 250) << "white inside";
    }

    // The logo tile is filled to its corners' curve: inside blue, the very corner clear.
    {
        QQuickItem* logo = item("logo");
        EXPECT_GT(whiteness(image.pixel(scenePoint(logo, 0.5, 0.5, dpr))), 240);
        const QRgb body = image.pixel(scenePoint(logo, 6, 58, dpr));
        EXPECT_GT(qBlue(body), qRed(body) + 60);
    }
}

using hl::test::drawnBox;

// The stock indicator pads a small size down to a dot of a few pixels: the kit's spinner fills
// the size it is given, whether set as its size or as its width and height, and in any tint.
TEST(ControlsGallery, SpinnerDrawsAcrossItsWholeSize)
{
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
    const QImage image = renderGallery(engine, &window);
    ASSERT_FALSE(image.isNull()) << "the gallery did not render";
    const qreal dpr = window->devicePixelRatio();
    auto item = [window](const char* name) { return window->findChild<QQuickItem*>(QString::fromLatin1(name)); };

    const struct {
        const char* name;
        double size;
        QColor background;
    } cases[] = {
        {"spinner10", 10, Qt::white},
        {"spinner14", 14, Qt::white},
        {"spinner16", 16, Qt::white},
        {"spinner18", 18, Qt::white},
        {"spinner32", 32, Qt::white},
        {"spinnerSized", 24, Qt::white},
        {"spinnerWhite", 16, hl::DS::Colors::brand()},
    };
    for (const auto& c : cases) {
        QQuickItem* spinner = item(c.name);
        ASSERT_NE(spinner, nullptr) << c.name;
        EXPECT_DOUBLE_EQ(spinner->width(), c.size) << c.name;
        const QRectF box = drawnBox(image, spinner, dpr, c.background);
        // The faintest spokes may fall under the threshold; the others reach close to the rim.
        EXPECT_GE(box.width(), 0.75 * c.size) << c.name;
        EXPECT_GE(box.height(), 0.75 * c.size) << c.name;
        EXPECT_LE(box.width(), c.size + 2) << c.name;
        EXPECT_LE(box.height(), c.size + 2) << c.name;
        const QPointF centre = spinner->mapToScene(QPointF(spinner->width() / 2, spinner->height() / 2));
        EXPECT_NEAR(box.center().x(), centre.x(), 2) << c.name;
        EXPECT_NEAR(box.center().y(), centre.y(), 2) << c.name;
    }
    // A white spinner on blue draws towards white, not the default grey (which would darken
    // the blue's red channel no higher than its own).
    {
        QQuickItem* white = item("spinnerWhite");
        int whitish = 0;
        const QRectF scene = white->mapRectToScene(QRectF(0, 0, white->width(), white->height()));
        for (int y = int(scene.top() * dpr); y < int(scene.bottom() * dpr); ++y)
            for (int x = int(scene.left() * dpr); x < int(scene.right() * dpr); ++x)
                if (qRed(image.pixel(x, y)) > 200 && qBlue(image.pixel(x, y)) > 230)
                    ++whitish;
        EXPECT_GE(whitish, 6 * dpr * dpr);
    }
    EXPECT_TRUE(drawnBox(image, item("spinnerStopped"), dpr, Qt::white).isEmpty()) << "a stopped spinner draws nothing";
}

// The diagonal fill covers its whole rectangle, alone or under a shadow, in one colour or two;
// its colours run from the top-left corner to the bottom-right one with the midpoint along the
// other diagonal, also on a wide button (a gradient along the pixel diagonal would run almost
// left to right there).
TEST(ControlsGallery, DiagonalGradientFillsItsRectangleCornerToCorner)
{
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
    const QImage image = renderGallery(engine, &window);
    ASSERT_FALSE(image.isNull()) << "the gallery did not render";
    const qreal dpr = window->devicePixelRatio();
    auto item = [window](const char* name) { return window->findChild<QQuickItem*>(QString::fromLatin1(name)); };

    // The fill's own pixels: coloured (the shadow beside the blue one is a neutral grey), or the
    // faint grey of the plain one.
    const struct {
        const char* name;
        bool (*isFill)(QRgb);
    } fills[] = {
        {"diagonalWide", [](QRgb c) { return std::abs(qRed(c) - qBlue(c)) > 40 || qRed(c) > qGreen(c) + 60; }},
        {"diagonalShadowed", [](QRgb c) { return qBlue(c) > qRed(c) + 60; }},
        {"diagonalPlain", [](QRgb c) { return std::abs(qRed(c) - 0xc4) < 8 && std::abs(qBlue(c) - 0xd2) < 8; }},
    };
    for (const auto& f : fills) {
        QQuickItem* fill = item(f.name);
        ASSERT_NE(fill, nullptr) << f.name;
        // Across the middle row: from edge to edge, not inset.
        const QPointF origin = fill->mapToScene(QPointF(0, 0));
        int left = -1, right = -1;
        const int y = int((origin.y() + fill->height() / 2) * dpr);
        for (int x = int((origin.x() - 4) * dpr); x < int((origin.x() + fill->width() + 4) * dpr); ++x)
            if (f.isFill(image.pixel(x, y))) {
                if (left < 0)
                    left = x;
                right = x;
            }
        EXPECT_NEAR((right - left + 1) / dpr, fill->width(), 1.5) << f.name;
        EXPECT_NEAR(left / dpr, origin.x(), 1) << f.name;
    }

    QQuickItem* wide = item("diagonalWide");
    auto at = [&](double x, double y) { return QColor(image.pixel(scenePoint(wide, x, y, dpr))); };
    const QColor topLeft = at(12, 12), bottomRight = at(188, 28), topRight = at(188, 12), bottomLeft = at(12, 28);
    EXPECT_GT(topLeft.red(), topLeft.blue() + 120) << topLeft.name().toStdString();
    EXPECT_GT(bottomRight.blue(), bottomRight.red() + 120) << bottomRight.name().toStdString();
    // The other two corners lie on (nearly) the same middle line: about half of each colour.
    for (const QColor& c : {topRight, bottomLeft}) {
        EXPECT_NEAR(c.red(), 128, 40) << c.name().toStdString();
        EXPECT_NEAR(c.blue(), 128, 40) << c.name().toStdString();
    }
}
