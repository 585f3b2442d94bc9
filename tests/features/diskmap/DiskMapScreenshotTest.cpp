// Pictures of the disk map (build/screenshots/diskmap-*.png) under a display: scanning with its
// count, a partial tree with its chip, a home map hovering node_modules, breadcrumbs, the
// context menu, the whole disk with each other-users notice, and the empty and unreadable
// states; and the colours and opacities the map paints with.
#include "features/diskmap/DiskMapViewModel.h"
#include "features/diskmap/TreemapItem.h"
#include "ShellViewFixture.h"
#include "DrawnPixels.h"
#include "TestHome.h"
#include "QtPrinters.h"
#include "TextLayout.h"
#include "GateDeadline.h"

#include <QElapsedTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>

Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

using namespace hl;
using namespace hl::diskmap;
using hl::test::ShellWindow;

namespace {

const bool g_onDisplay = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

struct Script {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = true;
    std::function<void(const Scanner::Progress&, const Scanner::Partial&)> during;
    std::function<NodePtr(const std::vector<std::string>&)> fake;
    std::vector<std::function<void(OtherUsersOutcome)>> measures;
    void close()
    {
        std::lock_guard lock(mutex);
        open = false;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

NodePtr node(const std::string& key, std::int64_t bytes, std::vector<NodePtr> children = {},
             NodeKind kind = NodeKind::directory, int unreadable = 0)
{
    auto n = std::make_shared<Node>();
    n->key = key;
    n->absolute = !key.empty() && key.front() == '/';
    n->kind = kind;
    n->bytes = bytes;
    n->unreadableCount = unreadable;
    n->fileCount = kind == NodeKind::file ? 1 : 0;
    for (const NodePtr& c : children)
        n->fileCount += c->fileCount;
    n->children = std::move(children);
    return n;
}

struct DiskMapShell {
    test::TestHome home;
    Script script;
    ShellWindow shell;
    DiskMapViewModel* vm = nullptr;

    DiskMapShell()
    {
        home.write(QStringLiteral("project/node_modules/react/index.js"), QByteArray(3'000'000, 'n'));
        home.write(QStringLiteral("project/node_modules/lodash/lodash.js"), QByteArray(1'500'000, 'l'));
        home.write(QStringLiteral("project/src/main.ts"), QByteArray(200'000, 's'));
        home.write(QStringLiteral("Documents/report.pdf"), QByteArray(2'200'000, 'd'));
        home.write(QStringLiteral("Documents/notes.txt"), QByteArray(300'000, 't'));
        home.write(QStringLiteral("Library/Caches/com.example/blob"), QByteArray(1'800'000, 'c'));
        home.write(QStringLiteral("Downloads/setup.dmg"), QByteArray(1'200'000, 'i'));
        home.write(QStringLiteral("Pictures/a.jpg"), QByteArray(900'000, 'p'));

        vm = shell.remake<DiskMapViewModel>(ViewModelSlot::diskMap, [this]() -> QObject* {
            DiskMapServices s;
            Script* sc = &script;
            s.scan = [sc](const std::vector<std::string>& roots, const QString& name, const ScanOptions& options,
                          const std::function<bool()>& cancelled, const Scanner::Progress& progress,
                          const Scanner::Partial& partial) {
                if (sc->during)
                    sc->during(progress, partial);
                {
                    std::unique_lock lock(sc->mutex);
                    const auto until = std::chrono::steady_clock::now() + test::gateDeadline;
                    while (!sc->open && !cancelled() && std::chrono::steady_clock::now() < until)
                        sc->cv.wait_for(lock, std::chrono::milliseconds(20));
                }
                if (sc->fake) {
                    ScanResult r;
                    r.root = sc->fake(roots);
                    return r;
                }
                return Scanner::scan(roots, name, options, cancelled, progress, partial);
            };
            s.volumeUsedBytes = [] { return std::optional<std::int64_t>(480'000'000'000); };
            s.measureOtherUsers = [sc](bool, std::function<void(OtherUsersOutcome)> done) { sc->measures.push_back(std::move(done)); };
            s.fullDiskAccessGranted = [] { return false; };
            s.openFolder = [](const QString&) { return true; };
            s.reveal = [](const QString&) {};
            return new DiskMapViewModel(std::move(s));
        });
    }

    // The window loaded at that size.
    bool open(int width, int height) { return shell.open(width, height, 300); }
    // The whole disk shown, its scan answering `disk` for "/" and nothing for any other root.
    void showWholeDisk(NodePtr disk)
    {
        script.fake = [disk](const std::vector<std::string>& roots) { return roots.front() == "/" ? disk : node(roots.front(), 0); };
        shell.app->go(QStringLiteral("diskMap"));
        waitDone();
        vm->chooseWholeDisk();
        waitDone();
    }
    TreemapItem* treemap() const { return qobject_cast<TreemapItem*>(shell.find(QStringLiteral("treemap"))); }
    // The map's picture is painted on a thread of its own: a picture of the window waits for it.
    bool mapPainted() const
    {
        TreemapItem* map = treemap();
        return !map || QTest::qWaitFor([map] { return map->pictureIsCurrent(); }, 10000);
    }
    bool save(const QString& name, const QStringList& shown = {}) { return mapPainted() && shell.save(name, shown); }
    void waitDone() { ASSERT_TRUE(QTest::qWaitFor([this] { return !vm->scanning(); }, 20000)); }
    // A block of the map's list as it is now: the list is made anew with every layout, so what
    // this points to is gone once the map's size changes.
    const Block* block(const QString& title) const
    {
        for (const Block& b : treemap()->blocks())
            if (TreemapItem::title(b.tile) == title)
                return &b;
        return nullptr;
    }
    // The window point `offset` from the top left of the block titled `title`, read once the
    // window is at rest with the map inside it. The map lays its blocks out anew whenever its
    // height changes: when the pointer comes onto it or leaves it (the hover line below it is
    // taller than the hint it stands in for), and when a language switch makes the views anew.
    // So a place is read right before the pointer goes there. None when no such block lies in
    // the window within `timeoutMs`.
    std::optional<QPoint> blockPoint(const QString& title, QPointF offset, int timeoutMs = 20000) const
    {
        std::optional<QPoint> at;
        (void)QTest::qWaitFor([&] {
            if (!test::windowAtRest(shell.window))
                return false;
            TreemapItem* map = treemap();
            const Block* b = map ? block(title) : nullptr;
            const QPointF inMap = b ? b->rect.topLeft() + offset : QPointF();
            if (!b || !b->rect.contains(inMap)
                || !QRectF(QPointF(0, 0), shell.window->size()).contains(map->mapRectToScene(map->boundingRect())))
                return false;
            at = map->mapToScene(inMap).toPoint();
            return true;
        }, timeoutMs);
        return at;
    }
};

QColor blend(const QColor& c, qreal alpha)
{
    return QColor::fromRgbF(c.redF() * alpha + (1 - alpha), c.greenF() * alpha + (1 - alpha), c.blueF() * alpha + (1 - alpha));
}

bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

TEST(DiskMapPaint, ColoursOpacitiesAndTitles)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    Block b;
    b.node = node("x", 10);
    b.tile.kind = NodeKind::directory;
    b.branch = 3;
    EXPECT_EQ(TreemapItem::blockColor(b), QColor("#1F8A5B"));
    b.branch = 10;
    EXPECT_EQ(TreemapItem::blockColor(b), QColor("#2A6FDB"));
    b.tile.kind = NodeKind::file;
    b.depth = 2;
    EXPECT_NEAR(TreemapItem::plainOpacity(b), 0.624, 1e-9);
    Block other;
    other.tile.isOther = true;
    other.tile.otherCount = 5;
    EXPECT_EQ(TreemapItem::title(other.tile), QStringLiteral("其他 5 项"));
    EXPECT_EQ(TreemapItem::blockColor(other), QColor("#9AA3AF"));
    Block aggregate = b;
    aggregate.node = node(systemNodeId, 10, {}, NodeKind::aggregate);
    EXPECT_EQ(TreemapItem::blockColor(aggregate), QColor("#9AA3AF"));
}

TEST(DiskMapScreenshots, ScanningPartialHomeHoverBreadcrumbsAndMenu)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    DiskMapShell d;
    ASSERT_NE(d.vm, nullptr);
    ASSERT_TRUE(d.open(1280, 860));

    // Scanning: the placeholder with its count.
    d.script.close();
    d.script.during = [](const Scanner::Progress& progress, const Scanner::Partial&) { progress(12000); };
    d.shell.app->go(QStringLiteral("diskMap"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.vm->processedCount() == 12000; }, 20000));
    d.shell.settle(300);
    EXPECT_EQ(ShellWindow::text(d.shell.find(QStringLiteral("placeholderCount"))), QStringLiteral("已检查 12,000 个项目"));
    EXPECT_EQ(ShellWindow::text(d.shell.find(QStringLiteral("rescanTitle"))), QStringLiteral("停止扫描"));
    EXPECT_TRUE(d.save(QStringLiteral("diskmap-scanning"), {QStringLiteral("placeholderCount"), QStringLiteral("placeholderSpinner"), QStringLiteral("rescanTitle")}));
    {
        QQuickItem* spinner = d.shell.find(QStringLiteral("placeholderSpinner"));
        ASSERT_NE(spinner, nullptr);
        EXPECT_EQ(spinner->width(), 32) << "the regular size";
        const QImage picture = d.shell.grab();
        EXPECT_TRUE(test::drawsFullSize(picture, spinner, d.shell.window->devicePixelRatio(), Qt::white));
    }

    // A partial tree: its chip, and the map drawn while the scan goes on.
    const std::string home = d.vm->home().toStdString();
    // The first scan stopped: nothing to show yet but the way to start one.
    d.shell.click(d.shell.find(QStringLiteral("rescanButton")));
    EXPECT_FALSE(d.vm->scanning());
    EXPECT_FALSE(d.vm->hasResult());
    d.shell.settle(300);
    EXPECT_TRUE(d.shell.texts(QStringLiteral("noScanText")).contains(QStringLiteral("点击“重新扫描”查看空间占用。")));
    EXPECT_EQ(ShellWindow::text(d.shell.find(QStringLiteral("metric1"))), QStringLiteral("—"));
    EXPECT_TRUE(d.save(QStringLiteral("diskmap-no-scan")));
    // A scan of the home folder starts from an empty map.
    d.script.during = [home](const Scanner::Progress& progress, const Scanner::Partial& partial) {
        partial(node(home, 6'000'000, {node("project", 4'700'000, {node("node_modules", 4'500'000, {node("react", 3'000'000)}), node("src", 200'000)}),
                                       node("Documents", 1'300'000, {}, NodeKind::directory)}));
        progress(4000);
    };
    d.vm->chooseHome();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.vm->resultIsPartial(); }, 20000));
    d.shell.settle(300);
    EXPECT_EQ(ShellWindow::text(d.shell.find(QStringLiteral("chipTitle"))), QStringLiteral("正在统计，已显示完成的部分"));
    EXPECT_EQ(ShellWindow::text(d.shell.find(QStringLiteral("metric1"))), QStringLiteral("统计中…"));
    EXPECT_TRUE(d.save(QStringLiteral("diskmap-partial"), {QStringLiteral("chipTitle"), QStringLiteral("metric1"), QStringLiteral("treemap")}));
    {
        QQuickItem* spinner = d.shell.find(QStringLiteral("chipSpinner"));
        ASSERT_NE(spinner, nullptr);
        const QImage picture = d.shell.grab();
        EXPECT_TRUE(test::drawsFullSize(picture, spinner, d.shell.window->devicePixelRatio(), Qt::white));
    }

    // The finished home map, hovering node_modules: its own hint's pill.
    d.script.during = {};
    d.script.release();
    d.waitDone();
    d.shell.settle(300);
    ASSERT_NE(d.treemap(), nullptr);
    ASSERT_NE(d.block(QStringLiteral("node_modules")), nullptr);
    QTest::mouseMove(d.shell.window, QPoint(5, 5));
    d.shell.settle(50);
    const std::optional<QPoint> header = d.blockPoint(QStringLiteral("node_modules"), QPointF(30, 8));
    ASSERT_TRUE(header) << "node_modules not laid out in the window";
    QTest::mouseMove(d.shell.window, *header);
    // The hover's hint arrives with the next frames; the assertion below tells what came instead.
    (void)QTest::qWaitFor([&] { return d.treemap()->hintLevel() == QLatin1String("safe"); }, 20000);
    ASSERT_EQ(d.treemap()->hintLevel(), QStringLiteral("safe")) << d.treemap()->hasHover() << " " << d.treemap()->hoverTitle().toStdString()
        << " at " << header->x() << "," << header->y();
    d.shell.settle(300);
    EXPECT_EQ(d.shell.find(QStringLiteral("hintPill"))->property("title").toString(), QStringLiteral("可放心清理"));
    EXPECT_TRUE(ShellWindow::text(d.shell.find(QStringLiteral("hoverTitle"))).endsWith(QStringLiteral("project / node_modules")));
    EXPECT_TRUE(d.save(QStringLiteral("diskmap-home-hover"), {QStringLiteral("hintPill"), QStringLiteral("hoverTitle"), QStringLiteral("treemap")}));
    {
        const QStringList faults = hl::test::picturesInLanguages(d.shell.window, QStringLiteral("diskmap-home-hover"));
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }

    // The fourth top-level block keeps branch 3's colour in the picture.
    ASSERT_TRUE(d.mapPainted());
    const QImage picture = d.shell.grab();
    const qreal ratio = picture.devicePixelRatio();
    for (const Block& b : d.treemap()->blocks())
        if (b.depth == 1 && b.branch == 3 && !b.isContainer && b.rect.width() > 30 && b.rect.height() > 40) {
            const QPointF at = d.treemap()->mapToScene(QPointF(b.rect.left() + 4, b.rect.bottom() - 4)) * ratio;
            EXPECT_TRUE(near(picture.pixelColor(at.toPoint()), blend(QColor("#1F8A5B"), TreemapItem::plainOpacity(b))))
                << picture.pixelColor(at.toPoint()).name().toStdString();
        }

    // Zoomed into the project: breadcrumbs.
    ASSERT_NE(d.block(QStringLiteral("project")), nullptr);
    // First, with the scope menu open, a click on the block beneath it closes the menu and
    // zooms nothing; no scope was chosen either.
    {
        // Menus are made when first opened, not with the screen.
        EXPECT_EQ(d.shell.window->findChild<QObject*>(QStringLiteral("scopeMenu")), nullptr);
        EXPECT_EQ(d.shell.window->findChild<QObject*>(QStringLiteral("treemapMenu")), nullptr);
        d.shell.click(d.shell.find(QStringLiteral("scopeControl")));
        QObject* menu = d.shell.window->findChild<QObject*>(QStringLiteral("scopeMenu"));
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 10000));
        // The pointer went to the scope control, off the map: the map took back the hover
        // line's room and laid its blocks out again.
        const std::optional<QPoint> target = d.blockPoint(QStringLiteral("project"), QPointF(8, 8));
        ASSERT_TRUE(target) << "project not laid out in the window";
        QTest::mouseClick(d.shell.window, Qt::LeftButton, Qt::NoModifier, *target);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 10000));
        d.shell.settle(300);
        EXPECT_EQ(d.vm->breadcrumbs().size(), 1) << "the click zoomed into the block beneath the menu";
        EXPECT_FALSE(d.vm->scanning());
        ASSERT_NE(d.block(QStringLiteral("project")), nullptr);
    }
    const std::optional<QPoint> projectCorner = d.blockPoint(QStringLiteral("project"), QPointF(8, 8));
    ASSERT_TRUE(projectCorner) << "project not laid out in the window";
    QTest::mouseClick(d.shell.window, Qt::LeftButton, Qt::NoModifier, *projectCorner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.vm->breadcrumbs().size() == 2; }, 10000));
    d.shell.settle(300);
    EXPECT_EQ(ShellWindow::text(d.shell.find(QStringLiteral("crumb1"))), QStringLiteral("project"));
    EXPECT_TRUE(d.save(QStringLiteral("diskmap-breadcrumbs"), {QStringLiteral("crumb1"), QStringLiteral("treemap")}));

    // The context menu on a folder block.
    ASSERT_NE(d.block(QStringLiteral("node_modules")), nullptr);
    const std::optional<QPoint> innerHeader = d.blockPoint(QStringLiteral("node_modules"), QPointF(30, 8));
    ASSERT_TRUE(innerHeader) << "node_modules not laid out in the window";
    QTest::mouseMove(d.shell.window, *innerHeader);
    d.shell.settle(100);
    // The hover line came with the pointer and the map laid itself out again.
    const std::optional<QPoint> hoveredHeader = d.blockPoint(QStringLiteral("node_modules"), QPointF(30, 8));
    ASSERT_TRUE(hoveredHeader) << "node_modules not laid out in the window";
    QTest::mouseClick(d.shell.window, Qt::RightButton, Qt::NoModifier, *hoveredHeader);
    // The menu is made on the first right click and opens over the frames that follow.
    QObject* contextMenu = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        contextMenu = d.shell.window->findChild<QObject*>(QStringLiteral("treemapMenu"));
        return contextMenu && contextMenu->property("opened").toBool();
    }, 10000));
    ASSERT_NE(contextMenu, nullptr);
    EXPECT_TRUE(contextMenu->property("opened").toBool());
    d.shell.settle(100);
    EXPECT_TRUE(d.treemap()->canRevealHovered());
    EXPECT_TRUE(d.treemap()->canZoomHovered());
    EXPECT_TRUE(d.save(QStringLiteral("diskmap-context-menu"), {QStringLiteral("treemap")}));
    QTest::keyClick(d.shell.window, Qt::Key_Escape);
    d.shell.settle(100);
}

TEST(DiskMapScreenshots, WholeDiskNoticesEmptyAndUnreadable)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    DiskMapShell d;
    ASSERT_TRUE(d.open(1280, 860));
    ASSERT_NO_FATAL_FAILURE(d.showWholeDisk(node(
        "/", 300'000'000'000,
        {node("usr", 120'000'000'000, {node("lib", 80'000'000'000), node("share", 40'000'000'000)}),
         node("home", 110'000'000'000, {node("me", 110'000'000'000)}),
         node("var", 50'000'000'000, {node("log", 20'000'000'000), node("cache", 30'000'000'000)}), node("opt", 20'000'000'000)})));
    struct Case {
        const char* name;
        std::optional<OtherUsersOutcome::Kind> outcome;
        const char* expected;
    };
    OtherUsersOutcome measured;
    measured.kind = OtherUsersOutcome::Kind::measured;
    measured.bytes = 40'000'000'000;
    measured.userCount = 3;
    for (const Case& c : {Case{"diskmap-whole-disk-measuring", std::nullopt, nullptr},
                          Case{"diskmap-whole-disk-needs-approval", OtherUsersOutcome::Kind::unavailable,
                               "其他用户的占用需要启用 Harrowlight 辅助程序后才能单独统计，否则计入“系统和其他”。"},
                          Case{"diskmap-whole-disk-unavailable", OtherUsersOutcome::Kind::applicationLocationRequired,
                               "暂时无法统计其他用户的占用，已计入“系统和其他”。请把 Harrowlight 放在“应用程序”文件夹后重试。"},
                          Case{"diskmap-whole-disk-measured", OtherUsersOutcome::Kind::measured,
                               "其他 3 个用户共占用 40 GB，只统计总量，不显示内容。"}}) {
        if (c.outcome) {
            d.vm->measureOtherUsers(false);
            ASSERT_FALSE(d.script.measures.empty());
            OtherUsersOutcome o = *c.outcome == OtherUsersOutcome::Kind::measured ? measured : OtherUsersOutcome{};
            o.kind = *c.outcome;
            auto done = std::move(d.script.measures.back());
            d.script.measures.clear();
            done(o);
        }
        d.shell.settle(300);
        if (c.expected)
            EXPECT_EQ(ShellWindow::text(d.shell.find(QStringLiteral("otherUsersNotice"))->childItems().value(1)),
                      QString::fromUtf8(c.expected));
        else
            EXPECT_NE(d.shell.find(QStringLiteral("otherUsersMeasuring")), nullptr);
        EXPECT_NE(d.block(QStringLiteral("系统和其他")), nullptr);
        EXPECT_NE(d.shell.find(QStringLiteral("fullDiskNotice")), nullptr);
        EXPECT_EQ(ShellWindow::text(d.shell.find(QStringLiteral("metric1"))), QStringLiteral("480 GB"));
        EXPECT_TRUE(d.save(QString::fromUtf8(c.name), {QStringLiteral("fullDiskNotice"), QStringLiteral("metric1")}));
    }
    EXPECT_NE(d.block(QStringLiteral("其他用户")), nullptr);

    // An empty folder, then one that cannot be read.
    d.vm->setScope(DiskMapViewModel::Scope::folder, d.home.path() + QStringLiteral("/Pictures"));
    d.vm->rescan();
    d.waitDone();
    d.shell.settle(300);
    EXPECT_NE(d.shell.find(QStringLiteral("emptyState")), nullptr);
    EXPECT_TRUE(d.save(QStringLiteral("diskmap-empty"), {QStringLiteral("emptyState")}));
    d.script.fake = [](const std::vector<std::string>& roots) { return node(roots.front(), 0, {}, NodeKind::directory, 1); };
    d.vm->setScope(DiskMapViewModel::Scope::folder, d.home.path() + QStringLiteral("/Documents"));
    d.vm->rescan();
    d.waitDone();
    d.shell.settle(300);
    EXPECT_NE(d.shell.find(QStringLiteral("unreadableWarning")), nullptr);
    EXPECT_TRUE(d.save(QStringLiteral("diskmap-unreadable"), {QStringLiteral("unreadableWarning")}));

    // A folder with a long name: its name takes the room the summary has, beyond any fixed
    // width; one longer than the room is cut in its middle, short of the status slot.
    d.script.fake = {};
    const QString longName = QStringLiteral("客户交付资料与设计源文件 2019–2024 (final, do not delete) archive copy");
    const QString tooLong = QStringLiteral("客户交付资料与设计源文件归档 ") + QString(60, u'档') + QStringLiteral(" 末尾");
    for (const QString& name : {longName, tooLong}) {
        d.home.write(name + QStringLiteral("/plan.key"), QByteArray(400'000, 'k'));
        d.vm->setScope(DiskMapViewModel::Scope::folder, d.home.path() + u'/' + name);
        d.vm->rescan();
        d.waitDone();
        d.shell.settle(300);
        QQuickItem* value = d.shell.find(QStringLiteral("metric0"));
        QQuickItem* updated = d.shell.find(QStringLiteral("updatedText"));
        ASSERT_TRUE(value && updated);
        EXPECT_EQ(ShellWindow::text(value), name);
        const qreal valueRight = value->mapToScene(QPointF(value->width(), 0)).x();
        const qreal statusLeft = updated->mapToScene(QPointF(0, 0)).x();
        EXPECT_LE(valueRight, statusLeft - 12 + 0.5) << name.toStdString();
        for (const char* other : {"metric1", "metric2"}) {
            QQuickItem* figure = d.shell.find(QLatin1String(other));
            EXPECT_DOUBLE_EQ(figure->width(), figure->implicitWidth()) << other << " keeps its width";
        }
        if (name == longName) {
            EXPECT_GT(value->width(), 220);
            EXPECT_DOUBLE_EQ(value->width(), value->implicitWidth()) << "shown whole";
        } else {
            EXPECT_LT(value->width(), value->implicitWidth()) << "cut";
            EXPECT_GT(value->width(), 300) << "yet given the room there is";
        }
    }
    EXPECT_TRUE(d.save(QStringLiteral("diskmap-long-folder-name")));

    // Many small files beside three large folders: they fold into one tile, "其他 %lld 项".
    d.script.fake = [](const std::vector<std::string>& roots) {
        std::vector<NodePtr> children{node("Movies", 400'000'000), node("Music", 250'000'000), node("Photos", 150'000'000)};
        for (int i = 0; i < 48; ++i)
            children.push_back(node("note-" + std::to_string(i) + ".txt", 4'000'000 + i * 10'000, {}, NodeKind::file));
        std::int64_t total = 0;
        for (const NodePtr& c : children)
            total += c->bytes;
        return node(roots.front(), total, std::move(children));
    };
    d.vm->rescan();
    d.waitDone();
    d.shell.settle(300);
    const Block* folded = d.block(QStringLiteral("其他 48 项"));
    ASSERT_NE(folded, nullptr);
    EXPECT_GT(folded->rect.width(), 60);
    EXPECT_TRUE(d.save(QStringLiteral("diskmap-other-tile")));
}

// The whole-disk blocks named by the map itself (the rest of the used space, the other
// accounts) are made before a switch of language and must still be drawn in the new one, beside
// the same folders' blocks.
TEST(DiskMapScreenshots, ALanguageSwitchRenamesTheWholeDiskBlocks)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    DiskMapShell d;
    ASSERT_TRUE(d.open(1280, 860));
    ASSERT_NO_FATAL_FAILURE(d.showWholeDisk(node("/", 300'000'000'000, {node("usr", 200'000'000'000), node("var", 100'000'000'000)})));
    ASSERT_FALSE(d.script.measures.empty());
    OtherUsersOutcome measured;
    measured.kind = OtherUsersOutcome::Kind::measured;
    measured.bytes = 40'000'000'000;
    measured.userCount = 3;
    auto done = std::move(d.script.measures.back());
    d.script.measures.clear();
    done(measured);
    d.shell.settle(300);
    ASSERT_NE(d.block(QStringLiteral("系统和其他")), nullptr);
    ASSERT_NE(d.block(QStringLiteral("其他用户")), nullptr);
    const NodePtr shown = d.vm->currentNode();
    const auto blockTitles = [&d] {
        QStringList titles;
        if (TreemapItem* map = d.treemap())
            for (const Block& b : map->blocks())
                titles << TreemapItem::title(b.tile);
        return titles;
    };
    const QStringList before = blockTitles();

    d.shell.language.set(QStringLiteral("de"));
    d.shell.settle(300);
    ASSERT_TRUE(d.mapPainted());
    EXPECT_EQ(d.vm->currentNode(), shown) << "the names came from a new tree, not the one shown";
    QStringList titles;
    (void)QTest::qWaitFor([&] {
        titles = blockTitles();
        return titles == test::inLanguageNow(before);
    }, 5000);
    EXPECT_EQ(titles, test::inLanguageNow(before)) << "not the same blocks";
    for (const char* key : {"系统和其他", "其他用户"}) {
        const QString german = LocalizationManager::shared().localized(QString::fromUtf8(key));
        ASSERT_NE(german, QString::fromUtf8(key));
        EXPECT_TRUE(titles.contains(german)) << titles.join(u'|').toStdString();
    }
    for (const QString& title : titles)
        EXPECT_FALSE(test::holdsChinese(title)) << title.toStdString();
    const QStringList stale = test::chineseTextsLeft(d.shell.window->contentItem());
    EXPECT_TRUE(stale.isEmpty()) << stale.join(u'|').toStdString();
}

// The map's picture is painted away from the window's frames and handed over later: what is
// on screen must still follow each change — a new layout, the hover frame coming and going,
// and a burst of sizes where only the last one counts.
TEST(DiskMapScreenshots, PictureFollowsTheLayoutTheHoverAndTheSize)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    DiskMapShell d;
    ASSERT_TRUE(d.open(1100, 760));
    d.script.fake = [](const std::vector<std::string>& roots) {
        std::vector<NodePtr> children{node("Movies", 400'000'000), node("Music", 250'000'000), node("Photos", 150'000'000),
                                      node("Books", 90'000'000), node("Mail", 60'000'000)};
        std::int64_t total = 0;
        for (const NodePtr& c : children)
            total += c->bytes;
        return node(roots.front(), total, std::move(children));
    };
    d.shell.app->go(QStringLiteral("diskMap"));
    d.waitDone();
    QTest::mouseMove(d.shell.window, QPoint(2, 2));
    TreemapItem* map = d.treemap();
    ASSERT_NE(map, nullptr);
    const auto painted = [&] { return d.mapPainted(); };

    // Every block's own colour inside its corner, in the picture on screen now.
    const auto blocksShown = [&](const char* when) {
        const QImage picture = d.shell.grab();
        const qreal ratio = picture.devicePixelRatio();
        ASSERT_EQ(map->blocks().size(), 5u) << when;
        for (const Block& b : map->blocks()) {
            for (const QPointF& corner : {QPointF(b.rect.left() + 4, b.rect.bottom() - 4), QPointF(b.rect.right() - 4, b.rect.top() + 4)}) {
                const QPoint at = (map->mapToScene(corner) * ratio).toPoint();
                EXPECT_TRUE(near(picture.pixelColor(at), blend(TreemapItem::blockColor(b), TreemapItem::plainOpacity(b))))
                    << when << ": " << TreemapItem::title(b.tile).toStdString() << " at " << at.x() << "," << at.y() << " is "
                    << picture.pixelColor(at).name().toStdString();
            }
        }
    };
    ASSERT_TRUE(painted());
    blocksShown("first picture");

    // The hover frame: drawn over the hovered block's edge, and gone when the pointer leaves.
    const Block* music = d.block(QStringLiteral("Music"));
    ASSERT_NE(music, nullptr);
    const QRectF musicRect = music->rect;
    // The pixel column inside the 2-px outline along the left edge (the outline runs from the
    // block's edge two pixels in).
    const QPointF onEdge(std::floor(musicRect.left()) + 1.5, musicRect.center().y() + 20);
    const auto lightness = [&] {
        const QImage picture = d.shell.grab();
        const QPointF at = map->mapToScene(onEdge) * picture.devicePixelRatio();
        return picture.pixelColor(int(std::floor(at.x())), int(std::floor(at.y()))).lightness();
    };
    const int plain = lightness();
    QTest::mouseMove(d.shell.window, map->mapToScene(musicRect.center()).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->hoverTitle().endsWith(QStringLiteral("Music")); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lightness() < plain - 30; }, 3000))
        << "no frame on the hovered block's edge: " << plain << " -> " << lightness();
    QTest::mouseMove(d.shell.window, QPoint(2, 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->hasHover(); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(lightness() - plain) <= 6; }, 3000))
        << "the frame stayed after the pointer left: " << lightness() << " vs " << plain;

    // A burst of sizes: the picture ends as the last layout, over the whole map.
    for (const QSize size : {QSize(1180, 800), QSize(1260, 830), QSize(1340, 870), QSize(1400, 890)}) {
        d.shell.window->resize(size);
        QCoreApplication::processEvents();
    }
    // The display answers the last size when it gets to it; the map follows only then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.shell.window->contentItem()->size() == QSizeF(1400, 890); }, 5000));
    d.shell.settle(50);
    ASSERT_TRUE(painted());
    EXPECT_NE(d.block(QStringLiteral("Music"))->rect, musicRect) << "the layout did not change with the size";
    blocksShown("after the sizes");
}

TEST(DiskMapPaint, ALabelThatDoesNotFitEndsWithAnEllipsisOrIsLeftOut)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(11);
    font.setBold(true);
    const QFontMetricsF metrics(font);
    const QChar ellipsis(0x2026);
    struct Case {
        QString text;
        qreal width;  // in units of the text's own width
        enum { whole, elided, left } expected;
    };
    const Case cases[] = {
        {QStringLiteral("photo-2026.jpg"), 1.0, Case::whole},
        {QStringLiteral("photo-2026.jpg"), 0.6, Case::elided},
        {QStringLiteral("setup-tool(2).tar.gz"), 0.7, Case::elided},
        {QStringLiteral("Documents"), 0.5, Case::elided},
        {QStringLiteral("文稿和下载的文件"), 0.55, Case::elided},
        {QStringLiteral(".cache"), 0.12, Case::left},
        {QStringLiteral("report-final.pdf"), 0.0, Case::left},
    };
    for (const Case& c : cases) {
        const qreal width = std::ceil(metrics.horizontalAdvance(c.text) * c.width);
        const QString shown = TreemapItem::fittedLabel(c.text, font, width);
        SCOPED_TRACE(c.text.toStdString() + " in " + std::to_string(width) + ": \"" + shown.toStdString() + "\"");
        switch (c.expected) {
        case Case::whole:
            EXPECT_EQ(shown, c.text);
            break;
        case Case::elided:
            ASSERT_TRUE(shown.endsWith(ellipsis));
            EXPECT_GE(shown.size(), 2);
            EXPECT_TRUE(c.text.startsWith(shown.chopped(1)));
            EXPECT_LE(metrics.horizontalAdvance(shown), width);
            break;
        case Case::left:
            EXPECT_TRUE(shown.isEmpty());
            break;
        }
    }
}

TEST(DiskMapScreenshots, AtTheSmallestWindowTheHintAndTheNoteWrapInside)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    DiskMapShell d;
    // The main window's least size.
    ASSERT_TRUE(d.open(1040, 708));
    d.script.fake = [](const std::vector<std::string>& roots) {
        std::vector<NodePtr> children{
            node("Downloads", 10'400'000,
                 {node("setup-tool.tar.gz", 5'200'000, {}, NodeKind::file), node("photo-2026.jpg", 3'100'000, {}, NodeKind::file),
                  node("report-final.pdf", 2'100'000, {}, NodeKind::file)}),
            node("Pictures", 9'000'000), node("Documents", 6'000'000), node(".cache", 1'300'000)};
        std::int64_t total = 0;
        for (const NodePtr& c : children)
            total += c->bytes;
        return node(roots.front(), total, std::move(children));
    };
    d.shell.app->go(QStringLiteral("diskMap"));
    d.waitDone();
    d.shell.settle(300);
    ASSERT_NE(d.treemap(), nullptr);
    // After a language switch the views are made anew and the map lays its blocks out again: the
    // place of Downloads is taken once the map lies inside the window, and the hover is tried
    // again until the hint answers (a loaded machine may still be laying out at the first try).
    const auto hoverDownloads = [&d]() -> QQuickWindow* {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            QTest::mouseMove(d.shell.window, QPoint(5, 5));
            d.shell.settle(100);
            const std::optional<QPoint> at =
                d.blockPoint(QStringLiteral("Downloads"), QPointF(30, 8), int(std::max<qint64>(0, 30000 - waited.elapsed())));
            if (!at)
                continue;
            QTest::mouseMove(d.shell.window, *at);
            if (!QTest::qWaitFor([&d] { return d.treemap() && d.treemap()->hintLevel() == QLatin1String("personal"); },
                                 3000))
                continue;
            d.shell.settle(200);
            if (d.mapPainted())
                return d.shell.window;
        }
        return nullptr;
    };
    ASSERT_NE(hoverDownloads(), nullptr);
    // The German hint for downloads and the German read-only note are the longest.
    const QStringList faults = hl::test::picturesInLanguages(hoverDownloads, QStringLiteral("diskmap-smallest-window"),
                                                             hl::test::reviewedLanguages() << QStringLiteral("zh-Hans"));
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}
