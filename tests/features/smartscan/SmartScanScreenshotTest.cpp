// Pictures of the smart scan screen over a fixture home (build/screenshots/smart-scan-*.png):
// a rescan in progress, the result with its default selection, the risky-selection and the
// quit-apps confirmations, and the finished clean. A blocking application is a real child
// process started from a fixture bundle.
#include "SmartScanTestSupport.h"

#include "ClickProbe.h"
#include "DrawnPixels.h"
#include "ShellViewFixture.h"
#include "features/smartscan/SmartScanRowModel.h"
#include "TextLayout.h"
#include "core/TreeWalker.h"
#include "junk/ToolCleanups.h"
#include "junk/JunkCatalogGroups.h"
#include "GateDeadline.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <cmath>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

namespace hl {
namespace {

// Shadows and the symbol font need a real scene graph: on a display, draw on it.
const bool g_onDisplay = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

using test::junkEntry;
using test::junkGroup;
using test::ShellWindow;

// Opens the smart scan screen in `shell` over `services`, with a view model whose services
// `adjust` fills in beside what every picture here shares.
void openSmartScan(ShellWindow& shell, AppStateServices services, const std::function<void(SmartScanServices&)>& adjust,
                   SmartScanViewModel*& vm)
{
    services.viewModels[size_t(ViewModelSlot::smartScan)] = [&vm, adjust]() -> QObject* {
        SmartScanServices s;
        s.runningAppsPollMs = 3'600'000;
        s.openTrash = [] {};
        s.reveal = [](const QString&) {};
        adjust(s);
        vm = new SmartScanViewModel(std::move(s));
        return vm;
    };
    shell.remake(std::move(services));
    ASSERT_TRUE(shell.open(1040, 860, 0));
    shell.app->go(QStringLiteral("scan"));
    ASSERT_NE(vm, nullptr);
}

// The screen open on a finished scan of `catalog` (which must outlive the screen), every group
// open.
void openScanned(ShellWindow& shell, test::SmartScanHarness& fixture, const QList<JunkItem>& catalog, SmartScanViewModel*& vm)
{
    AppStateServices services = test::screenServices();
    services.activity = fixture.activity;
    ASSERT_NO_FATAL_FAILURE(openSmartScan(
        shell, std::move(services),
        [&catalog](SmartScanServices& s) {
            s.buildCatalog = [&catalog](const DistributionCapabilities&, const QStringList&) { return catalog; };
        },
        vm));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->phase() == ScanPhase::Ready; }, 20000));
    for (const JunkItem& item : catalog)
        vm->toggleExpand(item.id);
    shell.settle(300);
}

TEST(SmartScanScreenshots, ScanResultConfirmationsAndFinishedClean)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::SmartScanHarness fixture;  // the home and its folders; its own view model stays unused
    test::TestHome& home = fixture.home;
    test::FixtureApp player(QStringLiteral("com.example.player"), QStringLiteral("Player"));
    test::Children children;
    children.add(player.start(true));
    // exec has to happen before /proc names the bundle; the view model lists it when it is made.
    for (QDeadlineTimer deadline(20000); !RunningAppGuard::runningBundleIDs().contains(QStringLiteral("com.example.player"));
         QThread::msleep(10))
        ASSERT_FALSE(deadline.hasExpired()) << "the player never ran";

    const QString note = QStringLiteral("应用运行时生成的缓存，删除后会自动重新生成。");
    QList<JunkItem> catalog{
        junkGroup(QStringLiteral("sys_caches"), JunkCategory::System,
                  {junkEntry(fixture.folder(QStringLiteral("Library/Caches/com.apple.Safari"), 420'000), Safety::Safe,
                             JunkCleanupPolicy::Permanent, {}, note, QStringLiteral("com.apple.Safari")),
                   junkEntry(fixture.folder(QStringLiteral("Library/Caches/com.apple.Music"), 180'000), Safety::Safe,
                             JunkCleanupPolicy::Permanent, {}, note, QStringLiteral("com.apple.Music"))}),
        junkGroup(QStringLiteral("sys_logs"), JunkCategory::System,
                  {junkEntry(fixture.folder(QStringLiteral("Library/Logs/DiagnosticReports"), 64'000), Safety::Caution,
                             JunkCleanupPolicy::Permanent, {}, QStringLiteral("诊断报告。"), QStringLiteral("诊断报告"))}),
        junkGroup(QStringLiteral("user_caches"), JunkCategory::App,
                  {junkEntry(fixture.folder(QStringLiteral("Library/Caches/com.example.player"), 2'400'000), Safety::Safe,
                             JunkCleanupPolicy::Permanent, {QStringLiteral("com.example.player")}, {}, QStringLiteral("Player")),
                   junkEntry(fixture.folder(QStringLiteral("Library/Caches/com.example.editor"), 900'000), Safety::Safe,
                             JunkCleanupPolicy::Permanent, {}, {}, QStringLiteral("Editor"))}),
        junkGroup(QStringLiteral("dev_archives"), JunkCategory::App,
                  {junkEntry(fixture.folder(QStringLiteral("Library/Developer/Xcode/Archives/2024"), 1'500'000), Safety::Risky,
                             JunkCleanupPolicy::Permanent, {}, QStringLiteral("打包留下的存档。"), QStringLiteral("Archives 2024"))}),
        junkGroup(QStringLiteral("dl_archives"), JunkCategory::Downloads,
                  {junkEntry(home.write(QStringLiteral("Downloads/setup.zip"), QByteArray(700'000, 'z')), Safety::Safe,
                             JunkCleanupPolicy::Trash, {}, {}, QStringLiteral("setup.zip"), true)}),
    };
    for (JunkItem& item : catalog)
        item.name = item.id == QLatin1String("sys_caches") ? QStringLiteral("系统缓存")
                  : item.id == QLatin1String("sys_logs")   ? QStringLiteral("系统日志")
                  : item.id == QLatin1String("user_caches") ? QStringLiteral("应用缓存")
                  : item.id == QLatin1String("dev_archives") ? QStringLiteral("Xcode 存档")
                                                             : QStringLiteral("下载的安装包");
    QSemaphore buildGate(1000);
    std::atomic<bool> holdBuild{false};

    ShellWindow shell(DistributionCapabilities::direct(), fixture.dbDir.path() + QStringLiteral("/shell.sqlite"));
    AppStateServices services = test::screenServices();
    services.activity = fixture.activity;
    SmartScanViewModel* vm = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSmartScan(
        shell, std::move(services),
        [&](SmartScanServices& s) {
            s.buildCatalog = [&](const DistributionCapabilities&, const QStringList&) {
                if (holdBuild.load())
                    test::passGate(buildGate, 1000);
                return catalog;
            };
            s.quitTimeoutSeconds = 1.0;
        },
        vm));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->phase() == ScanPhase::Ready; }, 20000));
    shell.settle(300);

    // A rescan: the earlier groups stay while the new catalog is built.
    buildGate.acquire(1000);
    holdBuild = true;
    shell.click(shell.find(QStringLiteral("smartScanRescan")));
    shell.settle(300);
    EXPECT_EQ(vm->phase(), ScanPhase::Scanning);
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("smartScanSubtitle"))), QStringLiteral("正在按类别扫描可清理的缓存、日志与残留…"));
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("smartScanBarText"))), QStringLiteral("正在扫描  …"));
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("cleanButtonLabel"))), QStringLiteral("立即清理"));
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("rescanTitle"))), QStringLiteral("扫描中…"));
    EXPECT_FALSE(shell.findAll(QStringLiteral("junkGroupRow")).isEmpty());
    EXPECT_TRUE(shell.save(QStringLiteral("smart-scan-scanning"), {QStringLiteral("smartScanSubtitle"), QStringLiteral("smartScanBarText"), QStringLiteral("junkGroupRow"), QStringLiteral("rescanTitle")}));
    holdBuild = false;
    buildGate.release(1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->phase() == ScanPhase::Ready; }, 20000));

    // The result: safe entries deleted for good are chosen, the rest is not.
    vm->toggleExpand(QStringLiteral("user_caches"));
    vm->toggleExpand(QStringLiteral("sys_caches"));
    shell.settle(400);
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("smartScanSubtitle"))),
              QStringLiteral("可清理项需主动勾选；下载压缩包与截图会移入废纸篓，可恢复。"));
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("rescanTitle"))), QStringLiteral("重新扫描"));
    EXPECT_TRUE(shell.find(QStringLiteral("smartScanBarText")) == nullptr);
    EXPECT_EQ(shell.texts(QStringLiteral("categoryTitle")),
              (QStringList{QStringLiteral("系统垃圾"), QStringLiteral("应用缓存"), QStringLiteral("下载整理")}));
    EXPECT_TRUE(shell.texts(QStringLiteral("entryRunningNote")).contains(QStringLiteral("需先退出 Player")));
    EXPECT_EQ(shell.findAll(QStringLiteral("junkNoteBanner")).size(), 1);
    EXPECT_EQ(vm->selected().size(), 4);
    EXPECT_TRUE(ShellWindow::text(shell.find(QStringLiteral("smartScanFooterMain"))).startsWith(QStringLiteral("已选 ")));
    EXPECT_TRUE(shell.save(QStringLiteral("smart-scan-result"), {QStringLiteral("smartScanSubtitle"), QStringLiteral("categoryTitle"), QStringLiteral("junkNoteBanner"), QStringLiteral("smartScanFooterMain")}));
    {
        const QStringList faults = hl::test::picturesInLanguages(shell.window, QStringLiteral("smart-scan-result"));
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }
    {
        // Each of the two open lists ends in its line of the lighter rule colour, 4 below its
        // last row's content.
        const QList<QQuickItem*> lines = shell.findAll(QStringLiteral("openListLine"));
        ASSERT_EQ(lines.size(), 2);
        const QImage picture = shell.grab();
        const qreal dpr = shell.window->devicePixelRatio();
        for (QQuickItem* line : lines) {
            const QPointF at = line->mapToScene(QPointF(line->width() / 2, 0)) * dpr;
            const QColor c = picture.pixelColor(int(at.x()), int(std::floor(at.y())));
            EXPECT_EQ(c.name(), QStringLiteral("#eef0f3"));
            EXPECT_EQ(line->parentItem()->property("bottomInset").toDouble(), 4);
        }
    }
    {
        // The clean button's blue runs from its top-left corner to its bottom-right one.
        const QImage picture = shell.grab();
        const test::Corners corners = test::cornerColours(picture, shell.find(QStringLiteral("smartScanCleanButton")), shell.window->devicePixelRatio());
        EXPECT_TRUE(test::runsCornerToCorner(corners, 30))
            << corners.topLeft.name().toStdString() << " " << corners.topRight.name().toStdString() << " "
            << corners.bottomLeft.name().toStdString() << " " << corners.bottomRight.name().toStdString();
    }

    // The risky group asks first.
    QQuickItem* riskyCheck = nullptr;
    for (QQuickItem* row : shell.findAll(QStringLiteral("junkGroupRow")))
        if (row->property("groupId").toString() == QLatin1String("dev_archives"))
            for (QQuickItem* box : row->findChildren<QQuickItem*>(QStringLiteral("groupCheckbox")))
                riskyCheck = box;
    ASSERT_NE(riskyCheck, nullptr);
    shell.click(riskyCheck);
    shell.settle(300);
    ASSERT_TRUE(vm->pendingRiskValue().isValid());
    EXPECT_FALSE(vm->expanded().contains(QStringLiteral("dev_archives")));  // the box is not the row
    EXPECT_EQ(shell.texts(QStringLiteral("confirmationTitle")), QStringList{QStringLiteral("确认勾选「Xcode 存档」？")});
    EXPECT_TRUE(shell.save(QStringLiteral("smart-scan-risk-confirmation"), {QStringLiteral("confirmationTitle"), QStringLiteral("riskCancelButton")}));
    {
        // The rebuilt view opens the question when it is asked, so ask it again in each language.
        auto askAgain = [&]() -> QQuickWindow* {
            vm->cancelRisk();
            shell.settle(300);
            for (QQuickItem* row : shell.findAll(QStringLiteral("junkGroupRow")))
                if (row->property("groupId").toString() == QLatin1String("dev_archives"))
                    for (QQuickItem* box : row->findChildren<QQuickItem*>(QStringLiteral("groupCheckbox")))
                        shell.click(box);
            return shell.window;
        };
        const QStringList faults = hl::test::picturesInLanguages(askAgain, QStringLiteral("smart-scan-risk-confirmation"));
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }
    // Clicks on the question's text, on the backdrop over the rows and on "取消" reach nothing
    // beneath: no row opens, no box ticks, nothing is revealed.
    {
        test::ClickProbe probe(shell.window);
        ASSERT_TRUE(probe.ready());
        const auto expanded = vm->expanded();
        const auto selected = vm->selected();
        probe.click(shell.find(QStringLiteral("confirmationMessage")));
        probe.clickAt(QPoint(260, 400));
        probe.clickAt(QPoint(1000, 480));
        EXPECT_TRUE(vm->pendingRiskValue().isValid()) << "a click beside the question closed it";
        probe.click(shell.find(QStringLiteral("riskCancelButton")));
        shell.settle(300);
        EXPECT_EQ(probe.taps(), 0);
        EXPECT_EQ(vm->expanded(), expanded);
        EXPECT_EQ(vm->selected(), selected);
    }
    EXPECT_FALSE(vm->pendingRiskValue().isValid());
    EXPECT_EQ(vm->selected().size(), 4);

    // The player holds a selected cache: the clean asks to quit it first.
    shell.click(shell.find(QStringLiteral("smartScanCleanButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->pendingQuitValue().isValid(); }, 20000))
        << "phase " << vm->phaseId().toStdString() << ", clean enabled " << vm->cleanEnabled() << ", quitting "
        << vm->quitting() << ", skipped " << vm->skippedRunningCount() << ", risk asked " << vm->pendingRiskValue().isValid()
        << ", risk alert shown " << shell.window->findChild<QObject*>(QStringLiteral("smartScanRiskAlert"))->property("visible").toBool();
    shell.settle(300);
    EXPECT_EQ(shell.texts(QStringLiteral("confirmationTitle")), QStringList{QStringLiteral("Player 正在运行")});
    EXPECT_TRUE(shell.save(QStringLiteral("smart-scan-quit-confirmation"), {QStringLiteral("confirmationTitle"), QStringLiteral("quitAndCleanButton")}));

    // It ignores the request: the clean skips its entry and says so. The answer's click reaches
    // nothing beneath the question.
    test::ClickProbe quitProbe(shell.window);
    ASSERT_TRUE(quitProbe.ready());
    // The app is given a second to quit, and the clean goes on when the wait's end reaches the
    // window's thread: the button's quitting state is read, and drawn, before the test lets any
    // event through, so however slowly a busy machine runs the test, that second cannot end first.
    {
        QQuickItem* quit = shell.find(QStringLiteral("quitAndCleanButton"));
        ASSERT_NE(quit, nullptr);
        QTest::mouseClick(shell.window, Qt::LeftButton, Qt::NoModifier, quit->mapToScene(QPointF(quit->width() / 2, quit->height() / 2)).toPoint());
    }
    EXPECT_EQ(quitProbe.taps(), 0);
    EXPECT_TRUE(vm->quitting());
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("cleanButtonLabel"))), QStringLiteral("正在退出 App…"));
    {
        // The white spinner beside the label, across its whole size on the faint fill.
        QQuickItem* spinner = shell.find(QStringLiteral("cleanButtonSpinner"));
        ASSERT_NE(spinner, nullptr);
        const QImage picture = shell.grab();
        const qreal dpr = shell.window->devicePixelRatio();
        EXPECT_TRUE(test::drawsFullSize(picture, spinner, dpr, test::colourBeside(picture, spinner, dpr)));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->phase() == ScanPhase::Done; }, 20000));
    shell.settle(400);
    EXPECT_EQ(vm->skippedRunningCount(), 1);
    EXPECT_TRUE(ShellWindow::text(shell.find(QStringLiteral("smartScanResultLine"))).endsWith(QStringLiteral("另有 1 项因 App 正在运行已跳过")));
    EXPECT_TRUE(ShellWindow::text(shell.find(QStringLiteral("smartScanSubtitle"))).endsWith(QStringLiteral("另有 1 项因 App 正在运行未清理。")));
    EXPECT_TRUE(shell.save(QStringLiteral("smart-scan-finished"), {QStringLiteral("smartScanResultLine"), QStringLiteral("smartScanSubtitle")}));
    ASSERT_EQ(fixture.activity->recent().size(), 1u);
    EXPECT_EQ(fixture.activity->recent()[0].title, QStringLiteral("清理系统与应用垃圾"));
    EXPECT_EQ(shell.app->overviewVM()->junkBytes(), vm->defaultCleanableBytes());
}

}  // namespace
}  // namespace hl

namespace hl {
namespace {

// The states the first pictures pass by: a clean in progress (held by a developer tool that
// waits, a real child process), a scan that finds nothing, and the card that asks for a folder.
TEST(SmartScanScreenshots, CleaningNothingFoundAndAuthorization)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::SmartScanHarness fixture;
    test::TestHome& home = fixture.home;
    // A docker that answers its size at once and holds its prune until the test lets it go.
    const QString release = home.file(QStringLiteral("release-docker"));
    const QString docker = home.write(QStringLiteral("tools/docker"),
                                      QStringLiteral("#!/bin/sh\nif [ \"$1 $2\" = 'builder prune' ]; then\n"
                                                     "  for i in $(seq 1 400); do [ -e '%1' ] && break; sleep 0.05; done\n"
                                                     "  echo 'Total reclaimed space: 1.2GB'\nelse\n"
                                                     "  echo '{\"Type\":\"Build Cache\",\"Reclaimable\":\"1.2GB\"}'\nfi\n")
                                          .arg(release)
                                          .toUtf8());
    QFile::setPermissions(docker, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    JunkEntry held(QStringLiteral("tool:docker-build-cache"), home.mkdir(QStringLiteral("Library/Containers/com.docker.docker")),
                   QStringLiteral("Docker 构建缓存"), Safety::Safe, JunkCleanupPolicy::Permanent, false, std::nullopt, {},
                   std::nullopt, ToolCleanup(ToolCleanupKind::DockerBuildCache{docker}), false);
    QList<JunkItem> catalog{
        junkGroup(QStringLiteral("sys_caches"), JunkCategory::System,
                  {test::junkEntry(fixture.folder(QStringLiteral("Library/Caches/com.example.viewer"), 640'000), Safety::Safe,
                                   JunkCleanupPolicy::Permanent, {}, {}, QStringLiteral("Viewer"))}),
        junkGroup(QStringLiteral("dev_tools"), JunkCategory::App, {held}),
    };
    catalog[0].name = QStringLiteral("系统缓存");
    catalog[1].name = QStringLiteral("开发工具");
    bool authorizedOnly = false;

    ShellWindow shell(DistributionCapabilities::direct(), fixture.dbDir.path() + QStringLiteral("/shell.sqlite"));
    AppStateServices services = test::screenServices();
    services.activity = fixture.activity;
    SmartScanViewModel* vm = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSmartScan(
        shell, std::move(services),
        [&](SmartScanServices& s) {
            s.capabilities = [&] {
                DistributionCapabilities caps = DistributionCapabilities::direct();
                caps.requiresAuthorizedScanFolders = authorizedOnly;
                return caps;
            };
            s.hasAccessCovering = [](const QString&) { return false; };
            s.chooseRecommendedScanFolders = [] { return false; };
            s.buildCatalog = [&](const DistributionCapabilities&, const QStringList&) { return catalog; };
        },
        vm));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->phase() == ScanPhase::Ready; }, 20000));
    if (!vm->selected().contains(held.id))
        vm->toggleEntry(held);
    ASSERT_TRUE(vm->selected().contains(held.id));
    vm->toggleExpand(QStringLiteral("dev_tools"));
    shell.settle(300);

    // Cleaning: the button says so beside its spinner, the bar names what is being cleaned.
    shell.click(shell.find(QStringLiteral("smartScanCleanButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->phase() == ScanPhase::Cleaning && vm->progress() >= 0.5; }, 10000));
    shell.settle(400);
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("cleanButtonLabel"))), QStringLiteral("正在清理…"));
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("smartScanSubtitle"))), QStringLiteral("正在清理所选项目…"));
    const QString bar = ShellWindow::text(shell.find(QStringLiteral("smartScanBarText")));
    EXPECT_TRUE(bar.startsWith(QStringLiteral("正在清理  ")) && bar.endsWith(QStringLiteral("/Library/Containers/com.docker.docker")))
        << bar.toStdString();
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("rescanTitle"))), QStringLiteral("扫描中…"));
    {
        const QImage picture = shell.grab();
        const qreal dpr = shell.window->devicePixelRatio();
        QQuickItem* spinner = shell.find(QStringLiteral("cleanButtonSpinner"));
        ASSERT_NE(spinner, nullptr);
        EXPECT_TRUE(test::drawsFullSize(picture, spinner, dpr, test::colourBeside(picture, spinner, dpr)));
    }
    EXPECT_TRUE(shell.save(QStringLiteral("smart-scan-cleaning")));
    home.write(QStringLiteral("release-docker"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->phase() == ScanPhase::Done; }, 20000));

    // A rescan that finds nothing.
    catalog.clear();
    shell.click(shell.find(QStringLiteral("smartScanRescan")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->phase() == ScanPhase::Ready; }, 20000));
    shell.settle(300);
    QQuickItem* nothing = shell.find(QStringLiteral("smartScanNothingFound"));
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(ShellWindow::text(nothing), QStringLiteral("太干净了，没有找到可清理的垃圾 ✨"));
    EXPECT_TRUE(shell.find(QStringLiteral("smartScanScanningPlaceholder")) == nullptr);
    EXPECT_TRUE(shell.save(QStringLiteral("smart-scan-nothing-found")));

    // An edition that scans authorized folders only, with none: a scan stops at the card that
    // asks for one.
    authorizedOnly = true;
    vm->startScan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->needsScanFolderAuthorization(); }, 10000));
    shell.settle(300);
    EXPECT_TRUE(shell.texts(QStringLiteral("promptTitle")).contains(QStringLiteral("授权后开始扫描")))
        << shell.texts(QStringLiteral("promptTitle")).join(u'|').toStdString();
    EXPECT_TRUE(shell.save(QStringLiteral("smart-scan-authorization")));
}

// A scan's groups arrive in one hand-off; the screenful of rows they need is made over the next
// frames, not in that hand-off: when the hand-off is over the scanning line still stands and no
// row is there yet, a few frames later every row is, and the line has gone.
// After a switch from Chinese to German, no text the result's rows draw stays Chinese when the
// catalog's own texts have German forms: headers, groups, open entries, their own and shared
// notes, and badges; and the same groups and entries are drawn, open.
TEST(SmartScanScreenshots, ALanguageSwitchRedrawsEveryRow)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::SmartScanHarness fixture;
    const QString desc = QStringLiteral("Xcode 打包发布时留下的存档。删除后，这个版本的崩溃报告将无法定位到具体代码；会先移入废纸篓，需要时可以恢复。");
    QList<JunkItem> catalog{
        junkGroup(QStringLiteral("caches"), JunkCategory::System,
                  {test::junkEntry(fixture.folder(QStringLiteral("Library/Caches/a"), 40'000), Safety::Safe,
                                   JunkCleanupPolicy::Permanent, {}, desc, QStringLiteral("系统缓存")),
                   test::junkEntry(fixture.folder(QStringLiteral("Library/Caches/b"), 20'000), Safety::Risky,
                                   JunkCleanupPolicy::Trash, {}, std::nullopt, QStringLiteral("系统缓存"))}),
        junkGroup(QStringLiteral("archives"), JunkCategory::App,
                  {test::junkEntry(fixture.folder(QStringLiteral("Library/Caches/c"), 30'000), Safety::Caution,
                                   JunkCleanupPolicy::InspectOnly, {}, desc, QStringLiteral("系统缓存")),
                   test::junkEntry(fixture.folder(QStringLiteral("Library/Caches/d"), 10'000), Safety::Caution,
                                   JunkCleanupPolicy::InspectOnly, {}, desc, QStringLiteral("系统缓存"))}),
    };
    for (JunkItem& item : catalog) {
        item.name = QStringLiteral("系统缓存");
        item.desc = desc;
    }
    ShellWindow shell(DistributionCapabilities::direct(), fixture.dbDir.path() + QStringLiteral("/shell.sqlite"));
    SmartScanViewModel* vm = nullptr;
    ASSERT_NO_FATAL_FAILURE(openScanned(shell, fixture, catalog, vm));
    ASSERT_FALSE(shell.findAll(QStringLiteral("junkEntryRow")).isEmpty());
    ASSERT_NE(shell.find(QStringLiteral("junkNoteBanner")), nullptr) << "the shared note of the second group";
    ASSERT_FALSE(test::chineseTexts(shell.window->contentItem()).isEmpty()) << "nothing drawn in Chinese to begin with";
    const QStringList rowNames{QStringLiteral("categoryTitle"), QStringLiteral("groupName"), QStringLiteral("entryName"),
                               QStringLiteral("entryPath")};
    QList<QStringList> rows;
    for (const QString& name : rowNames)
        rows << test::textsTopDown(shell.window->contentItem(), name);
    ASSERT_EQ(rows[3].size(), 4);
    const int selected = int(vm->selected().size());
    shell.language.set(QStringLiteral("de"));
    shell.settle(300);
    const QStringList stale = test::chineseTextsLeft(shell.window->contentItem());
    EXPECT_TRUE(stale.isEmpty()) << stale.join(u'|').toStdString();
    // The same groups and entries, open, in German.
    for (qsizetype i = 0; i < rowNames.size(); ++i)
        EXPECT_EQ(test::textsAfterSwitch(shell.window->contentItem(), rowNames[i], rows[i]), test::inLanguageNow(rows[i]))
            << rowNames[i].toStdString();
    EXPECT_NE(shell.find(QStringLiteral("junkNoteBanner")), nullptr);
    EXPECT_EQ(int(vm->selected().size()), selected);
    const QStringList untranslated = test::translationsNotShown(shell.window->contentItem(), {QStringLiteral("立即清理")});
    EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join(u'|').toStdString();
}

TEST(SmartScanScreenshots, AScansGroupsAreDrawnOverTheFramesAfterTheyArrive)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::SmartScanHarness fixture;
    QList<JunkItem> catalog;
    for (int g = 0; g < 40; ++g) {
        const QString id = QStringLiteral("group_%1").arg(g);
        catalog.append(junkGroup(id, g % 2 ? JunkCategory::App : JunkCategory::System,
                                 {test::junkEntry(fixture.folder(QStringLiteral("Library/Caches/") + id, 4096 * (g + 1)))}));
    }
    QSemaphore buildGate(0);

    ShellWindow shell(DistributionCapabilities::direct(), fixture.dbDir.path() + QStringLiteral("/shell.sqlite"));
    AppStateServices services = test::screenServices();
    services.activity = fixture.activity;
    SmartScanViewModel* vm = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSmartScan(
        shell, std::move(services),
        [&](SmartScanServices& s) {
            s.buildCatalog = [&](const DistributionCapabilities&, const QStringList&) {
                test::passGate(buildGate);
                return catalog;
            };
        },
        vm));
    shell.settle(300);
    ASSERT_NE(shell.find(QStringLiteral("smartScanScanningPlaceholder")), nullptr);

    // Looked at in the hand-off itself, once the screen's bindings have taken it in: nothing is
    // made there. (In an event queued by it, an incubation step the screen had queued earlier
    // may already have made a row.)
    int rowsAfterHandOff = -1;
    bool lineAfterHandOff = false;
    QObject context;
    QObject::connect(vm, &SmartScanViewModel::itemsChanged, &context, [&] {
        if (rowsAfterHandOff >= 0 || !vm->hasItems())
            return;
        rowsAfterHandOff = int(shell.findAll(QStringLiteral("junkGroupRow")).size());
        lineAfterHandOff = shell.find(QStringLiteral("smartScanScanningPlaceholder")) != nullptr;
    });
    buildGate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowsAfterHandOff >= 0; }, 20000));
    EXPECT_EQ(rowsAfterHandOff, 0);
    EXPECT_TRUE(lineAfterHandOff);

    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.findAll(QStringLiteral("junkGroupRow")).size() >= 10; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->phase() == ScanPhase::Ready; }, 20000));
    shell.settle(300);
    EXPECT_EQ(shell.find(QStringLiteral("smartScanScanningPlaceholder")), nullptr);
    // Every row in the window is drawn: the list reaches the footer.
    QQuickItem* list = shell.find(QStringLiteral("smartScanList"));
    ASSERT_NE(list, nullptr);
    EXPECT_GT(list->property("contentHeight").toReal(), list->height());
    EXPECT_GE(shell.findAll(QStringLiteral("junkGroupRow")).size(), 10);
}

// A clean cut short by a rescan while the list shows open groups, scrolled: the list is drawn
// again from the new result, and no row of it prints a warning on the way (the shared test main
// fails the test on any).
TEST(SmartScanScreenshots, ACleanCutShortRedrawsTheListWithoutWarnings)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::SmartScanHarness fixture;
    QList<JunkItem> catalog;
    for (int g = 0; g < 24; ++g) {
        const QString id = QStringLiteral("group_%1").arg(g, 2, 10, QLatin1Char('0'));
        QList<JunkEntry> entries;
        for (int e = 0; e < 4; ++e)
            entries << test::junkEntry(fixture.folder(QStringLiteral("Library/Caches/%1/e%2").arg(id).arg(e), 4096 * (g + e + 1)));
        if (g == 12) {
            fixture.folder(QStringLiteral("Library/Caches/%1/held/gate").arg(id), 4096);
            entries << test::junkEntry(fixture.home.file(QStringLiteral("Library/Caches/%1/held").arg(id)));
        }
        catalog.append(junkGroup(id, g % 2 ? JunkCategory::App : JunkCategory::System, entries));
    }

    ShellWindow shell(DistributionCapabilities::direct(), fixture.dbDir.path() + QStringLiteral("/shell.sqlite"));
    SmartScanViewModel* vm = nullptr;
    ASSERT_NO_FATAL_FAILURE(openScanned(shell, fixture, catalog, vm));
    QQuickItem* list = shell.find(QStringLiteral("smartScanList"));
    ASSERT_NE(list, nullptr);
    list->setProperty("contentY", list->property("contentHeight").toReal() / 3);
    shell.settle(300);
    ASSERT_FALSE(vm->selected().isEmpty());

    // The clean waits inside the held entry until the rescan has been asked for.
    QSemaphore reached(0), release(0);
    TreeWalk::setTestHookBeforeDescend([&](const std::string& path) {
        if (path.size() >= 5 && path.compare(path.size() - 5, 5, "/gate") == 0) {
            reached.release();
            release.tryAcquire(1, 20000);
        }
    });
    shell.click(shell.find(QStringLiteral("smartScanCleanButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reached.available() > 0; }, 20000));
    shell.settle(200);
    EXPECT_EQ(vm->phase(), ScanPhase::Cleaning);
    vm->startScan();
    release.release(100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->phase() == ScanPhase::Ready; }, 20000));
    TreeWalk::setTestHookBeforeDescend({});
    shell.settle(400);
    for (const JunkItem& item : catalog)
        vm->toggleExpand(item.id);
    shell.settle(300);
    list = shell.find(QStringLiteral("smartScanList"));
    ASSERT_NE(list, nullptr);
    list->setProperty("contentY", 0);
    shell.settle(300);
    EXPECT_FALSE(shell.findAll(QStringLiteral("junkGroupRow")).isEmpty());
}


// The visible items named `objectName` below `item`.
QList<QQuickItem*> shownBelow(QQuickItem* item, const QString& objectName)
{
    QList<QQuickItem*> found;
    for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->objectName() == objectName)
            found << child;
        found << shownBelow(child, objectName);
    }
    return found;
}

// A running Docker engine gives two rows. Docker Desktop's folder is written under them, and
// offered to reveal, only when it is there: an engine installed without Docker Desktop (as on
// most Linux machines) has no such folder, and its rows name no place and show no button.
TEST(SmartScanScreenshots, DockerRowsShowTheirFolderOnlyWhereItIs)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::SmartScanHarness fixture;
    test::TestHome& home = fixture.home;
    const QString docker = home.write(QStringLiteral("tools/docker"),
                                      "#!/bin/sh\ncase \"$1 $2\" in\n"
                                      "  'version --format') echo 24.0.7 ;;\n"
                                      "  'system df') echo '{\"Type\":\"Build Cache\",\"Reclaimable\":\"1.2GB (50%)\"}' ;;\n"
                                      "  'image ls') echo 12.3MB ;;\n"
                                      "  *) exit 9 ;;\nesac\n");
    QFile::setPermissions(docker, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ToolCleanups::ToolLocations locations;
    locations.xcodeSelect = home.file(QStringLiteral("tools/missing-xcode-select"));
    locations.brewCandidates = {home.file(QStringLiteral("tools/missing-brew"))};
    locations.dockerCandidates = {docker};
    const ToolCleanups::ToolLocations previous = ToolCleanups::setLocationsForTesting(locations);
    const QString folder = home.file(QStringLiteral("Library/Containers/com.docker.docker"));
    // Found while the folder is missing, then again once it is there.
    const QList<JunkEntry> withoutFolder = ToolCleanups::discover(home.path()).otherEntries;
    home.mkdir(QStringLiteral("Library/Containers/com.docker.docker"));
    const QList<JunkEntry> withFolder = ToolCleanups::discover(home.path()).otherEntries;
    ToolCleanups::setLocationsForTesting(previous);
    ASSERT_EQ(withoutFolder.size(), 2);
    ASSERT_EQ(withFolder.size(), 2);

    QList<JunkItem> catalog{junkGroup(QStringLiteral("dev_tools"), JunkCategory::App, withoutFolder)};
    catalog[0].name = QStringLiteral("开发工具");
    QStringList revealed;
    ShellWindow shell(DistributionCapabilities::direct(), fixture.dbDir.path() + QStringLiteral("/shell.sqlite"));
    AppStateServices services;
    services.overview.countInstalledApps = [] { return 0; };
    services.activity = fixture.activity;
    SmartScanViewModel* vm = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSmartScan(
        shell, std::move(services),
        [&](SmartScanServices& s) {
            s.buildCatalog = [&](const DistributionCapabilities&, const QStringList&) { return catalog; };
            s.reveal = [&revealed](const QString& path) { revealed << path; };
        },
        vm));
    // The group of the scan shown opened: its rows made and laid out. A rescan leaves the result
    // and closes every group before it returns, so no row of the scan before is read here.
    auto openRows = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return vm->phase() == ScanPhase::Ready; }, 20000));
        if (!vm->expanded().contains(QStringLiteral("dev_tools")))
            vm->toggleExpand(QStringLiteral("dev_tools"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shell.findAll(QStringLiteral("junkEntryRow")).size() >= catalog[0].entries.size(); }, 10000));
        shell.settle(300);
        return shell.findAll(QStringLiteral("junkEntryRow"));
    };

    const QList<QQuickItem*> placeless = openRows();
    ASSERT_EQ(placeless.size(), 2);
    for (QQuickItem* row : placeless) {
        SCOPED_TRACE(ShellWindow::text(shownBelow(row, QStringLiteral("entryName")).value(0)).toStdString());
        EXPECT_TRUE(shownBelow(row, QStringLiteral("entryPath")).isEmpty());
        EXPECT_TRUE(shownBelow(row, QStringLiteral("revealButton")).isEmpty());
        vm->revealEntry(row->property("entryId").toString());
    }
    EXPECT_TRUE(revealed.isEmpty()) << revealed.join(u'|').toStdString();
    // The rows keep the sizes' and badges' column of the rows that have a place.
    const qreal sizeX = shownBelow(placeless[0], QStringLiteral("entrySize")).value(0)->mapToScene({0, 0}).x();
    EXPECT_TRUE(shell.save(QStringLiteral("smart-scan-docker-without-folder")));

    catalog = {junkGroup(QStringLiteral("dev_tools"), JunkCategory::App, withFolder)};
    catalog[0].name = QStringLiteral("开发工具");
    vm->startScan();
    EXPECT_EQ(vm->phase(), ScanPhase::Scanning);
    const QList<QQuickItem*> placed = openRows();
    ASSERT_EQ(placed.size(), 2);
    for (QQuickItem* row : placed) {
        SCOPED_TRACE(ShellWindow::text(shownBelow(row, QStringLiteral("entryName")).value(0)).toStdString());
        const QList<QQuickItem*> path = shownBelow(row, QStringLiteral("entryPath"));
        ASSERT_EQ(path.size(), 1);
        EXPECT_EQ(ShellWindow::text(path[0]), QStringLiteral("~/Library/Containers/com.docker.docker"));
        const QList<QQuickItem*> reveal = shownBelow(row, QStringLiteral("revealButton"));
        ASSERT_EQ(reveal.size(), 1);
        shell.click(reveal[0]);
        EXPECT_NEAR(shownBelow(row, QStringLiteral("entrySize")).value(0)->mapToScene({0, 0}).x(), sizeX, 0.5);
    }
    EXPECT_EQ(revealed, (QStringList{folder, folder}));
    EXPECT_TRUE(shell.save(QStringLiteral("smart-scan-docker-with-folder")));
}

// Every group of the catalog with its own name and description, one entry each, at the
// window's smallest width and in each language: a group's summary beside its name fits or is
// cut and shown whole on hover, and a hover over a cut one really shows its whole text.
TEST(SmartScanScreenshots, GroupSummariesFitOrShowWholeOnHoverInEveryLanguage)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::SmartScanHarness fixture;
    QList<JunkItem> catalog;
    for (const QString& id : JunkCatalogGroups::groupOrder()) {
        JunkItem item = JunkCatalogGroups::group(id);
        item.entries = {test::junkEntry(fixture.folder(QStringLiteral("Library/Caches/") + id, 10'000), Safety::Caution,
                                        JunkCleanupPolicy::Permanent, {}, std::nullopt, id)};
        catalog << item;
    }
    ShellWindow shell(DistributionCapabilities::direct(), fixture.dbDir.path() + QStringLiteral("/shell.sqlite"));
    SmartScanViewModel* vm = nullptr;
    AppStateServices services;
    services.overview.countInstalledApps = [] { return 0; };
    services.activity = fixture.activity;
    ASSERT_NO_FATAL_FAILURE(openSmartScan(
        shell, std::move(services),
        [&catalog](SmartScanServices& s) {
            s.buildCatalog = [&catalog](const DistributionCapabilities&, const QStringList&) { return catalog; };
        },
        vm));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->phase() == ScanPhase::Ready; }, 20000));
    shell.window->resize(1040, 900);
    shell.settle(300);

    QStringList faults, notShown;
    int hovered = 0;
    for (const QString& language : test::reviewedLanguages()) {
        shell.language.set(language);
        shell.settle(300);
        QQuickItem* list = shell.find(QStringLiteral("smartScanList"));
        ASSERT_NE(list, nullptr) << language.toStdString();
        // The list builds only the rows in view: its top, then its end.
        QSet<QString> seen;
        for (const bool end : {false, true}) {
            QMetaObject::invokeMethod(list, end ? "positionViewAtEnd" : "positionViewAtBeginning");
            shell.settle(150);
            for (QQuickItem* row : shell.findAll(QStringLiteral("junkGroupRow")))
                seen.insert(row->property("groupId").toString());
            for (const QString& fault : test::textLayoutFaults(list))
                faults << language + QStringLiteral(": ") + fault;
            if (!end)
                EXPECT_TRUE(shell.save(QStringLiteral("smart-scan-groups-") + language));
            else
                EXPECT_TRUE(shell.save(QStringLiteral("smart-scan-groups-end-") + language));
        }
        EXPECT_EQ(seen.size(), catalog.size()) << language.toStdString();
        // The first cut summary in view, hovered.
        const QRectF inView = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        for (QQuickItem* summary : shell.findAll(QStringLiteral("groupSummary"))) {
            if (!summary->property("truncated").toBool() || !inView.contains(test::detail::paintedRect(summary)))
                continue;
            ++hovered;
            if (!test::hoverShowsWhole(shell.window, summary))
                notShown << language + QStringLiteral(": ") + ShellWindow::text(summary);
            else
                EXPECT_TRUE(shell.save(QStringLiteral("smart-scan-group-summary-hover-") + language));
            QTest::mouseMove(shell.window, QPoint(1, shell.window->height() - 2));
            break;
        }
    }
    faults.removeDuplicates();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    EXPECT_TRUE(notShown.isEmpty()) << "cut, and not shown whole on hover:\n" << notShown.join(u'\n').toStdString();
    EXPECT_GT(hovered, 0);
}

}  // namespace
}  // namespace hl
