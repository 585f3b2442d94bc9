// Pictures of the main window's screens (build/screenshots/*.png) with checks of what they show.
#include "ShellViewFixture.h"
#include "TextLayout.h"

#include "services/LogText.h"

#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

namespace {
// These pictures need the GL scene graph (shadows are shader effects), which the offscreen
// platform set for all tests does not give here: on a display, draw on it. Runs before main.
const bool g_onDisplay = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();
}  // namespace

using hl::test::ShellWindow;

namespace {

QDateTime at(int daysAgo, int hour, int minute)
{
    return QDateTime(QDate::currentDate().addDays(-daysAgo), QTime(hour, minute));
}

void seed(ShellWindow& shell)
{
    using hl::ActivityType;
    using hl::LogText::make;
    shell.clockNow = at(5, 14, 5);
    shell.store->add(ActivityType::Delete, make(QStringLiteral("删除了 %@ 个大文件"), {QStringLiteral("3")}),
                     make(QStringLiteral("释放 %@"), {QStringLiteral("4.2 GB")}), QStringLiteral("部分完成"),
                     {QStringLiteral("~/Downloads/ubuntu-22.04-desktop-amd64.iso"), QStringLiteral("~/Movies/holiday.mov"),
                      QStringLiteral("~/Library/Containers/com.example.VeryLongApplicationName/Data/Library/Caches/"
                                     "com.example.VeryLongApplicationName/fsCachedData/0F3C2B7E-8D1A-4F6B-9E2C")});
    shell.clockNow = at(1, 23, 59);
    shell.store->add(ActivityType::Uninstall, make(QStringLiteral("彻底卸载「%@」"), {QStringLiteral("Sketchbook")}),
                     make(QStringLiteral("释放 %@"), {QStringLiteral("812 MB")}), QStringLiteral("已完成"),
                     {QStringLiteral("/Applications/Sketchbook.app")});
    shell.clockNow = at(0, 9, 30);
    shell.store->add(ActivityType::Clean, QStringLiteral("智能清理"),
                     make(QStringLiteral("释放 %@"), {QStringLiteral("1.3 GB")}), QStringLiteral("已完成"), {});
}

}  // namespace

TEST(ShellScreenshots, OverviewHubLogAndSidebar)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    ShellWindow shell;
    seed(shell);
    ASSERT_TRUE(shell.load());
    shell.app->setLargeFileCount(12);
    shell.app->setDuplicateFileCount(0);
    shell.settle(600);

    // Overview with the fixed disk figures.
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("usedLine"))), QStringLiteral("已用 377 GB / 500 GB"));
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("percentText"))), QStringLiteral("75%"));
    EXPECT_TRUE(shell.save(QStringLiteral("overview")));
    const QStringList overviewFaults = hl::test::picturesInLanguages(shell.window, QStringLiteral("overview"),
                                                                           hl::test::reviewedLanguages());
    EXPECT_TRUE(overviewFaults.isEmpty()) << overviewFaults.join(u'\n').toStdString();

    // Sidebar: hover over a row that is not selected, then select another.
    QList<QQuickItem*> rows = shell.findAll(QStringLiteral("navRowBackground"));
    ASSERT_EQ(rows.size(), 8);
    shell.hover(rows.at(2));
    // The row eases into its hover colour.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows.at(2)->property("color").value<QColor>() == QColor(QStringLiteral("#f6f8fb")); }, 5000))
        << rows.at(2)->property("color").value<QColor>().name(QColor::HexArgb).toStdString();
    EXPECT_TRUE(shell.save(QStringLiteral("sidebar-hover")));

    shell.click(rows.at(5));
    shell.settle(300);
    EXPECT_EQ(shell.app->screenId(), QStringLiteral("advanced"));
    EXPECT_EQ(shell.texts(QStringLiteral("cardTitle")),
              (QStringList{QStringLiteral("安全检测"), QStringLiteral("隐私清理"), QStringLiteral("后台项目管理"),
                           QStringLiteral("专项数据分析"), QStringLiteral("磁盘透视"), QStringLiteral("性能与耗电诊断")}));
    EXPECT_TRUE(shell.save(QStringLiteral("advanced-hub")));

    shell.app->go(QStringLiteral("log"));
    shell.settle(400);
    EXPECT_EQ(shell.log->count(), 3);
    EXPECT_TRUE(shell.save(QStringLiteral("activity-log")));
    // Open the row with three paths (the oldest, last in the list).
    QList<QQuickItem*> mains = shell.findAll(QStringLiteral("logRowMain"));
    ASSERT_EQ(mains.size(), 3);
    shell.click(mains.at(2));
    shell.settle(200);
    EXPECT_EQ(shell.findAll(QStringLiteral("pathLine")).size(), 3);
    EXPECT_TRUE(shell.save(QStringLiteral("activity-log-expanded")));

    // The selection on the sidebar follows the log screen.
    shell.hover(rows.at(0));
    EXPECT_TRUE(shell.save(QStringLiteral("sidebar-selected-log")));

    // A screen whose feature is not in this build (fewer with every feature that lands): its
    // title in the common frame.
    for (const hl::Screen screen : hl::Screens::advancedFamily()) {
        shell.app->go(screen);
        shell.settle(300);
        if (QQuickItem* scaffold = shell.find(QStringLiteral("scaffoldTitle")); scaffold && scaffold->isVisible()) {
            EXPECT_EQ(ShellWindow::text(scaffold), hl::Screens::title(screen));
            EXPECT_TRUE(shell.save(QStringLiteral("screen-placeholder")));
            break;
        }
    }
}

// The advanced hub in each language at the window's smallest size, with its sidebar row
// selected: every card's description fits its two lines or, cut, shows whole on hover (and a
// hover really shows it, while a card that fits shows no tool tip), and the selected title
// ("Ferramentas pro") stays inside its row.
TEST(ShellScreenshots, TheHubAndItsSidebarRowReadWholeInEveryLanguage)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    ShellWindow shell;
    ASSERT_TRUE(shell.load());
    shell.app->go(QStringLiteral("advanced"));
    shell.settle(400);
    const QStringList faults =
        hl::test::picturesInLanguages(shell.window, QStringLiteral("advanced-hub-text"), hl::test::reviewedLanguages());
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();

    // In each language its first cut description hovered (a hover waits for the tool tip's
    // delay); once, a description read whole.
    QStringList notShown, shownUncut;
    int cut = 0;
    bool fittingTried = false;
    for (const QString& code : hl::test::reviewedLanguages()) {
        shell.language.set(code);
        shell.settle(300);
        const QList<QQuickItem*> descriptions = shell.findAll(QStringLiteral("cardDescription"));
        ASSERT_EQ(descriptions.size(), 6) << code.toStdString();
        for (QQuickItem* description : descriptions) {
            const QString whole = description->property("wholeText").toString();
            if (ShellWindow::text(description) != whole) {
                ++cut;
                if (hl::test::hoverShowsWhole(shell.window, description))
                    EXPECT_TRUE(shell.save(QStringLiteral("advanced-hub-hover-") + code));
                else
                    notShown << code + QStringLiteral(": ") + whole;
                break;
            }
            if (!fittingTried) {
                fittingTried = true;
                if (hl::test::hoverShowsWhole(shell.window, description, 1500))
                    shownUncut << code + QStringLiteral(": ") + whole;
            }
        }
        QTest::mouseMove(shell.window, QPoint(1, shell.window->height() - 2));
    }
    EXPECT_TRUE(notShown.isEmpty()) << "cut, and not shown whole on hover:\n" << notShown.join(u'\n').toStdString();
    EXPECT_TRUE(shownUncut.isEmpty()) << "a tool tip over a description read whole:\n" << shownUncut.join(u'\n').toStdString();
    EXPECT_GT(cut, 0) << "the startup card's English description is longer than its two lines";
}

// The activity log with records whose title, detail and path are long (a suspicious start-up
// item removed, a large file with a long name deleted), the file's record open, in every
// language in one window at its smallest size: every text fits or, cut, shows whole on hover,
// and in Brazilian Portuguese and Russian a hover over a cut title, detail and path really
// shows it.
TEST(ShellScreenshots, TheActivityLogReadsWholeOnHoverInEveryLanguage)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    using hl::ActivityType;
    using hl::LogText::make;
    ShellWindow shell;
    const QString movie = QStringLiteral("2023年春节家庭聚会-完整录像-未剪辑版本-第一部分（客厅机位）.mp4");
    shell.clockNow = at(0, 17, 49);
    shell.store->add(ActivityType::Delete, make(QStringLiteral("删除大文件 %@"), {movie}),
                     make(QStringLiteral("%@ 个文件 · 已移入废纸篓 %@"), {QStringLiteral("1"), QStringLiteral("1.8 GB")}),
                     QStringLiteral("已移至废纸篓"), {QStringLiteral("~/视频/家庭聚会/2023 春节/客厅机位/原始素材/导出备份（未压缩）/") + movie});
    shell.clockNow = at(0, 17, 50);
    shell.store->add(ActivityType::Delete, make(QStringLiteral("移除可疑启动项「%@」"), {QStringLiteral("Genieo · Search Assistant")}),
                     make(QStringLiteral("%@ · %@ · %@"),
                          {QStringLiteral("Adware"), QStringLiteral("~/.config/autostart/com.genieo.engine.desktop"),
                           QStringLiteral("com.genieo.engine")}),
                     QStringLiteral("启动项已彻底删除"));
    ASSERT_TRUE(shell.load());
    shell.app->go(QStringLiteral("log"));
    shell.settle(400);
    ASSERT_EQ(shell.log->count(), 2);
    // The file's record (the older, second) open; a language switch makes the rows anew, closed.
    auto openTheFile = [&] {
        if (!shell.findAll(QStringLiteral("pathLine")).isEmpty())
            return;
        const QList<QQuickItem*> mains = shell.findAll(QStringLiteral("logRowMain"));
        if (mains.size() != 2)
            return;
        shell.click(mains.at(1));
        shell.settle(200);
    };
    openTheFile();
    ASSERT_EQ(shell.findAll(QStringLiteral("pathLine")).size(), 1);

    QStringList notShown, hovered, closed;
    const QStringList faults = hl::test::picturesInLanguages(
        [&]() -> QQuickWindow* {
            hl::test::waitForStillTexts(shell.window);
            openTheFile();
            hl::test::waitForStillTexts(shell.window);
            if (shell.findAll(QStringLiteral("pathLine")).size() != 1)
                closed << hl::LocalizationManager::shared().code();
            hl::test::checkCutTextsOnHover(shell.window, {QStringLiteral("rowTitle"), QStringLiteral("rowDetail"), QStringLiteral("pathLine")},
                                       QStringLiteral("activity-log-long"), notShown, hovered);
            return shell.window;
        },
        QStringLiteral("activity-log-long"), hl::test::reviewedLanguages());
    EXPECT_TRUE(closed.isEmpty()) << "the file's record did not open in " << closed.join(u' ').toStdString();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    EXPECT_TRUE(notShown.isEmpty()) << "cut, and not shown whole on hover:\n" << notShown.join(u'\n').toStdString();
    for (const char* name : {"rowTitle", "rowDetail", "pathLine"})
        EXPECT_EQ(hovered.count(QLatin1String(name)), 2) << name << " is cut in both languages";
}

namespace {

int colourDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

QPoint scenePoint(const QQuickItem* item, qreal x, qreal y)
{
    return item->mapToScene(QPointF(x, y)).toPoint();
}

}  // namespace

TEST(ShellScreenshots, DiskRingBandIsCentredOnTheCircleEdge)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    ShellWindow shell;
    ASSERT_TRUE(shell.load());
    shell.settle(400);
    QQuickItem* ring = shell.find(QStringLiteral("diskRing"));
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(ring->width(), 168);
    const QImage picture = shell.grab();
    ASSERT_EQ(picture.devicePixelRatio(), 1.0);
    const QPoint centre = scenePoint(ring, 84, 84);
    const QRgb brand = qRgb(0x2A, 0x6F, 0xDB);
    const QRgb track = qRgb(0xe7, 0xeb, 0xf2);
    // 75 % used: the arc runs from the top clockwise to 9 o'clock, so right and down are the
    // arc and up-left is the track. Measure where the band begins and ends along each ray.
    struct Ray {
        double degrees;  // from +x towards +y (down)
        QRgb colour;
    } rays[] = {{0, brand}, {45, brand}, {90, brand}, {135, brand}, {225, track}};
    for (const Ray& ray : rays) {
        const double dx = std::cos(ray.degrees * M_PI / 180);
        const double dy = std::sin(ray.degrees * M_PI / 180);
        auto at = [&](double r) { return picture.pixel(centre + QPoint(qRound(dx * r), qRound(dy * r))); };
        int inner = -1;
        int outer = -1;
        for (int r = 0; r <= 110; ++r) {
            if (colourDistance(at(r), ray.colour) <= 6) {
                if (inner < 0)
                    inner = r;
                outer = r;
            }
        }
        EXPECT_NEAR(inner, 74, 1.5) << ray.degrees;
        EXPECT_NEAR(outer, 93, 1.5) << ray.degrees;
        // Between the disc (radius 64) and the band: the card's near-white, neither colour.
        EXPECT_GT(colourDistance(at(69), track), 6) << ray.degrees;
        EXPECT_LE(colourDistance(at(69), qRgb(255, 255, 255)), 6) << ray.degrees;
    }
    EXPECT_TRUE(shell.save(QStringLiteral("overview-ring")));
}

TEST(ShellScreenshots, GradientsRunCornerToCornerAndHoverStaysOpaque)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    ShellWindow shell;
    ASSERT_TRUE(shell.load());
    shell.app->go(QStringLiteral("advanced"));
    shell.settle(400);

    // The startup card's tile, "#1F8A5B" to "#2fb37a" from the top-left to the bottom-right
    // corner: points equally far along the diagonal match; the two ends differ.
    QList<QQuickItem*> tiles = shell.findAll(QStringLiteral("cardIconTile"));
    ASSERT_EQ(tiles.size(), 6);
    QQuickItem* tile = tiles.at(2);
    ASSERT_EQ(tile->width(), 44);
    QImage picture = shell.grab();
    const QRgb leftMiddle = picture.pixel(scenePoint(tile, 6, 22));
    const QRgb topMiddle = picture.pixel(scenePoint(tile, 22, 6));
    const QRgb bottomMiddle = picture.pixel(scenePoint(tile, 22, 38));
    const QRgb rightMiddle = picture.pixel(scenePoint(tile, 38, 22));
    EXPECT_LE(colourDistance(leftMiddle, topMiddle), 3);
    EXPECT_LE(colourDistance(bottomMiddle, rightMiddle), 3);
    EXPECT_GE(colourDistance(topMiddle, bottomMiddle), 12);
    EXPECT_LE(colourDistance(picture.pixel(scenePoint(tile, 6, 6)), qRgb(0x1F, 0x8A, 0x5B)), 10);
    EXPECT_LE(colourDistance(picture.pixel(scenePoint(tile, 38, 38)), qRgb(0x2f, 0xb3, 0x7a)), 10);

    // Hovering a card: every step of the 0.14 s change is an opaque colour on the way to the
    // brand's 2.5 % laid over white.
    QList<QQuickItem*> bodies = shell.findAll(QStringLiteral("cardBody"));
    ASSERT_EQ(bodies.size(), 6);
    QQuickItem* body = bodies.at(3);
    EXPECT_EQ(body->property("color").value<QColor>(), QColor(Qt::white));
    QTest::mouseMove(shell.window, scenePoint(body, body->width() / 2, body->height() - 8));
    for (int step = 0; step < 12; ++step) {
        QTest::qWait(15);
        EXPECT_EQ(body->property("color").value<QColor>().alpha(), 255) << "step " << step;
    }
    // 255 − 0.025 × (255 − c) for #2A6FDB. The change ends on a frame of its own: a busy
    // machine may draw that frame later than its 0.14 s.
    const auto arrived = [&] { return qAbs(body->property("color").value<QColor>().redF() * 255 - 249.675) <= 0.6; };
    EXPECT_TRUE(QTest::qWaitFor(arrived, 5000));
    const QColor settled = body->property("color").value<QColor>();
    EXPECT_EQ(settled.alpha(), 255);
    EXPECT_NEAR(settled.redF() * 255, 249.675, 0.6);
    EXPECT_NEAR(settled.greenF() * 255, 251.4, 0.6);
    EXPECT_NEAR(settled.blueF() * 255, 254.1, 0.6);
    EXPECT_TRUE(shell.save(QStringLiteral("advanced-hub-hover")));
}
