// Pictures of the performance screen and the tray popover (build/screenshots/performance-*.png,
// popover-*.png) under a display, driven by clicks: nothing sampled, "采样中 3/10 秒", the four
// sections of a result, the detail sheet (and nothing beneath it taking a click); the popover
// with its figure, "清理中…", "已清理 …" and the clean machine.
#include "features/performance/MenuBarDashboardViewModel.h"
#include "features/performance/PerformanceViewModel.h"
#include "junk/JunkEstimates.h"
#include "shell/ShellFormat.h"
#include "shell/SymbolTable.h"
#include "ShellViewFixture.h"
#include "ScopedLanguage.h"
#include "QtPrinters.h"
#include "TextLayout.h"
#include "TestHome.h"
#include "GateDeadline.h"

#include <QQmlEngine>
#include <QQuickView>
#include <QSemaphore>
#include <QtMath>
#include <QtQml/qqmlextensionplugin.h>

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

using namespace hl;
using hl::test::ShellWindow;

namespace {

const bool g_onDisplay = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

PerformanceProcess app(const QString& name, double cpu, std::uint64_t memory, std::uint64_t disk = 0,
                       std::optional<QString> icon = std::nullopt)
{
    static pid_t next = 2100;
    PerformanceProcess p;
    p.pid = next++;
    p.name = name;
    p.cpuPercent = cpu;
    p.memoryBytes = memory;
    p.diskWriteBytesPerSecond = disk;
    p.iconName = icon;
    p.bundleIdentifier = QStringLiteral("org.example.") + name.toLower().remove(u' ') + QStringLiteral(".desktop");
    p.executableURL = QStringLiteral("/opt/") + name.toLower().remove(u' ') + QStringLiteral("/bin/app");
    p.launchDate = QDateTime(QDate(2024, 5, 1), QTime(8, 45));
    AppInspection inspection;
    inspection.architectures = {QStringLiteral("x86-64")};
    p.inspection = inspection;
    return p;
}

struct Sampler {
    QSemaphore gate;
    std::atomic<bool> hold = true;
    PerformanceScanResult next;
};

// The shell with a performance view model whose samples come from `sampler`: each waits for
// the gate unless `hold` is off, and answers `next`. The window is loaded at 1280 × 860;
// nothing when it does not load.
PerformanceViewModel* openPerformance(ShellWindow& shell, Sampler& sampler)
{
    auto* vm = shell.remake<PerformanceViewModel>(ViewModelSlot::performance, [&sampler]() -> QObject* {
        PerformanceServices s;
        s.runningApplications = [] { return QList<PerformanceAppCandidate>{}; };
        s.sample = [&sampler](const QList<PerformanceAppCandidate>&, int seconds, const FileSizes::CancelCheck& cancelled)
            -> std::optional<PerformanceScanResult> {
            while (sampler.hold && !sampler.gate.tryAcquire(1, 10)) {
                if (cancelled())
                    return std::nullopt;
            }
            PerformanceScanResult r = sampler.next;
            r.sampledSeconds = seconds;
            r.sampledAt = QDateTime::currentDateTime();
            return r;
        };
        s.copyText = [](const QString&) {};
        s.reveal = [](const QString&) {};
        return new PerformanceViewModel(std::move(s));
    });
    if (!vm || !shell.open(1280, 860, 0))
        return nullptr;
    return vm;
}

// What keeps the machine awake in both pictures: the sampled `music` playing, and a player
// outside the list.
QList<SleepAssertionItem> musicAndVideo(const PerformanceProcess& music)
{
    return {{music.pid, QStringLiteral("Music"), QStringLiteral("PreventSystemSleep"), QStringLiteral("Playing audio")},
            {3412, QStringLiteral("vlc"), QStringLiteral("PreventUserIdleDisplaySleep"), QStringLiteral("Video playing")}};
}

}  // namespace

TEST(PerformanceScreenshots, EmptySamplingSectionsAndDetail)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::TestHome home;
    ShellWindow shell;
    Sampler sampler;
    sampler.next.systemCPUFraction = 0.62;
    sampler.next.memory = {MemoryPressureLevel::warning, 13'400'000'000, 16'000'000'000, 1'250'000'000, 16};
    sampler.next.processes = {
        app(QStringLiteral("Code"), 48.2, 1'420'000'000, 2'600'000, QStringLiteral("accessories-text-editor")),
        app(QStringLiteral("Music"), 12.4, 310'000'000),
        app(QStringLiteral("Backup Tool"), 3.1, 95'000'000, 9'400'000),
        app(QStringLiteral("Terminal"), 1.2, 64'000'000, 0, QStringLiteral("utilities-terminal")),
        app(QStringLiteral("Notes"), 0.4, 120'000'000),
        app(QStringLiteral("Mail"), 0.2, 240'000'000),
    };
    sampler.next.sleepAssertions = musicAndVideo(sampler.next.processes[1]);
    PerformanceViewModel* vm = openPerformance(shell, sampler);
    ASSERT_NE(vm, nullptr);
    shell.settle(300);

    // Shown: a sample starts. Stopping it leaves the empty screen.
    shell.app->go(QStringLiteral("performance"));
    shell.settle(300);
    ASSERT_TRUE(vm->scanning());
    EXPECT_NE(shell.find(QStringLiteral("samplingCard")), nullptr);
    shell.click(shell.find(QStringLiteral("sampleButton")));
    EXPECT_FALSE(vm->scanning());
    shell.settle(200);
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("emptyText"))), QStringLiteral("尚未进行性能采样。"));
    EXPECT_EQ(shell.texts(QStringLiteral("metricValue")),
              (QStringList{QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("0 项")}));
    EXPECT_EQ(shell.texts(QStringLiteral("metricStatus")), QStringList(4, QStringLiteral("等待采样")));
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("sampleNote"))), QStringLiteral("等待采样"));
    EXPECT_EQ(shell.find(QStringLiteral("sections")), nullptr);
    EXPECT_TRUE(shell.save(QStringLiteral("performance-empty")));

    // The first sample, three seconds in.
    shell.click(shell.find(QStringLiteral("sampleButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->progressSeconds() == 3; }, 8000));
    shell.settle(300);
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("sampleTitle"))), QStringLiteral("采样中 3/10 秒"));
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("sampleSymbol"))), SymbolTable::glyph(QStringLiteral("stop.fill")));
    EXPECT_NEAR(shell.find(QStringLiteral("samplingBar"))->property("value").toDouble(), 0.3, 1e-9);
    EXPECT_TRUE(shell.save(QStringLiteral("performance-sampling")));

    // The result: four sections, a process in both of the first two.
    sampler.gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->hasResult() && !vm->scanning(); }, 5000));
    shell.settle(400);
    EXPECT_EQ(shell.texts(QStringLiteral("sectionTitle")),
              (QStringList{QStringLiteral("可能导致卡顿"), QStringLiteral("可能导致耗电或发热"), QStringLiteral("阻止睡眠"),
                           QStringLiteral("当前正常")}));
    EXPECT_EQ(shell.texts(QStringLiteral("processName")),
              (QStringList{QStringLiteral("Code"), QStringLiteral("Backup Tool"), QStringLiteral("Code"), QStringLiteral("Music"),
                           QStringLiteral("Terminal"), QStringLiteral("Notes"), QStringLiteral("Mail")}));
    EXPECT_EQ(shell.texts(QStringLiteral("sleepReason")),
              (QStringList{QStringLiteral("正在阻止这台电脑自动睡眠"), QStringLiteral("正在保持显示器唤醒")}));
    EXPECT_EQ(shell.texts(QStringLiteral("metricStatus")),
              (QStringList{QStringLiteral("较忙"), QStringLiteral("需要留意"), QStringLiteral("需要留意"), QStringLiteral("需要留意")}));
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("sampleTitle"))), QStringLiteral("重新采样"));
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("sampleNote"))), QStringLiteral("10 秒采样"));
    EXPECT_TRUE(shell.save(QStringLiteral("performance-sections")));

    // A hovered first row keeps to the card's rounded corners: just inside the corner's square
    // but outside its curve, the page shows through, hovered or not.
    {
        QQuickItem* first = shell.findAll(QStringLiteral("processRow")).value(0);
        ASSERT_NE(first, nullptr);
        QQuickItem* card = first;
        while (card && card->objectName() != QLatin1String("cardContent"))
            card = card->parentItem();
        ASSERT_NE(card, nullptr);
        const QPoint corner = card->mapToScene(QPointF(1.5, 1.5)).toPoint();
        const QPoint inside = first->mapToScene(QPointF(first->width() / 2, 4)).toPoint();
        const QColor before = shell.window->grabWindow().pixelColor(corner);
        shell.hover(first);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell.window->grabWindow().pixelColor(inside) == QColor(QStringLiteral("#f6f8fb")); }, 3000));
        const QColor hovered = shell.window->grabWindow().pixelColor(corner);
        EXPECT_NE(hovered, QColor(QStringLiteral("#f6f8fb")));
        EXPECT_EQ(hovered, before) << hovered.name().toStdString() << " " << before.name().toStdString();
        EXPECT_TRUE(shell.save(QStringLiteral("performance-first-row-hovered")));
        shell.hover(shell.find(QStringLiteral("sampleButton")));
        shell.settle(200);
    }

    // Pressing a sleep row does nothing; a process row opens its sheet.
    QObject* sheet = shell.window->findChild<QObject*>(QStringLiteral("processDetail"));
    ASSERT_NE(sheet, nullptr);
    shell.click(shell.find(QStringLiteral("sleepRow")));
    EXPECT_FALSE(sheet->property("opened").toBool());
    QList<QQuickItem*> rows = shell.findAll(QStringLiteral("processRow"));
    ASSERT_GE(rows.size(), 4);
    shell.click(rows[3]);  // Music, in the energy section
    shell.settle(400);
    ASSERT_TRUE(sheet->property("opened").toBool());
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("detailName"))), QStringLiteral("Music"));
    const QStringList labels = shell.texts(QStringLiteral("detailLabel"));
    EXPECT_EQ(labels, (QStringList{QStringLiteral("PID"), QStringLiteral("CPU 平均占用"), QStringLiteral("内存占用"),
                                   QStringLiteral("磁盘读取速度"), QStringLiteral("磁盘写入速度"), QStringLiteral("启动时间"),
                                   QStringLiteral("架构"), QStringLiteral("签名"), QStringLiteral("Team ID"),
                                   QStringLiteral("可执行文件")}));
    EXPECT_TRUE(shell.save(QStringLiteral("performance-detail")));
    // Nothing beneath the open sheet takes a click.
    shell.click(rows[0]);
    shell.settle(200);
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("detailName"))), QStringLiteral("Music"));
    // Copying changes the button for the life of the sheet.
    shell.click(shell.find(QStringLiteral("copyButton")));
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("copyTitle"))), QStringLiteral("已复制"));
    // The close button closes it, and its click opens nothing beneath.
    shell.click(shell.find(QStringLiteral("detailClose")));
    shell.settle(300);
    EXPECT_FALSE(sheet->property("opened").toBool());
    // Opened again, Escape closes it.
    shell.click(rows[3]);
    shell.settle(300);
    ASSERT_TRUE(sheet->property("opened").toBool());
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("copyTitle"))), QStringLiteral("复制路径"));
    shell.window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.window, 3000));
    QTest::keyClick(shell.window, Qt::Key_Escape);
    shell.settle(300);
    EXPECT_FALSE(sheet->property("opened").toBool());

    // Leaving during a sample cancels it; the result stays.
    sampler.hold = true;
    vm->rescan();
    ASSERT_TRUE(vm->scanning());
    shell.app->go(QStringLiteral("advanced"));
    shell.settle(200);
    EXPECT_FALSE(vm->scanning());
    EXPECT_TRUE(vm->hasResult());
}

// A result on screen, then another language: the summary, every section's rows and reasons and
// an application's detail read in the new one at once, without a new sample. Checked over all
// texts drawn in the window, from Chinese to German (which has no Chinese character); the same
// sections and rows are drawn, and the application's detail reads the same, in German.
TEST(PerformanceScreenshots, ALanguageSwitchRedrawsTheResultAndTheDetail)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::TestHome home;
    ShellWindow shell;
    Sampler sampler;
    sampler.hold = false;
    sampler.next.systemCPUFraction = 0.91;
    sampler.next.memory = {MemoryPressureLevel::critical, 15'000'000'000, 16'000'000'000, 2'250'000'000, 16};
    sampler.next.processes = {
        app(QStringLiteral("Code"), 48.2, 1'420'000'000, 2'600'000),
        app(QStringLiteral("Music"), 12.4, 310'000'000),
        app(QStringLiteral("Notes"), 0.4, 120'000'000),
    };
    sampler.next.processes[0].diskReadBytesPerSecond = 1'500'000;
    sampler.next.processes[0].inspection->signingStatus = AppSigningStatus::Valid;
    sampler.next.processes[0].inspection->signer = QStringLiteral("Example Corp");
    sampler.next.processes[0].bundleURL = QStringLiteral("/opt/code/Code.app");
    sampler.next.processes[2].inspection.reset();
    sampler.next.sleepAssertions = musicAndVideo(sampler.next.processes[1]);
    PerformanceViewModel* vm = openPerformance(shell, sampler);
    ASSERT_NE(vm, nullptr);
    shell.app->go(QStringLiteral("performance"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->hasResult() && !vm->scanning(); }, 5000));
    shell.settle(400);
    const std::optional<QDateTime> sampled = vm->lastScan();

    // With each application's detail open, from Chinese to German; the detail opened again
    // afterwards reads in German too.
    const QList<int> picked{0, 2, 3};  // Code, Music (energy), Notes
    auto openDetail = [&](int row) {
        const QList<QQuickItem*> rows = shell.findAll(QStringLiteral("processRow"));
        if (rows.size() < 4)
            return false;
        shell.click(rows[picked[row]]);
        shell.settle(400);
        QObject* sheet = shell.window->findChild<QObject*>(QStringLiteral("processDetail"));
        return sheet && sheet->property("opened").toBool();
    };
    for (int row = 0; row < picked.size(); ++row) {
        SCOPED_TRACE(row);
        shell.language.set(QStringLiteral("zh-Hans"));
        shell.settle(300);
        ASSERT_TRUE(openDetail(row));
        EXPECT_FALSE(test::chineseTexts(shell.window->contentItem()).isEmpty()) << "nothing drawn in Chinese to begin with";
        QQuickItem* root = shell.window->contentItem();
        const QStringList rowNames{QStringLiteral("sectionTitle"), QStringLiteral("processName"), QStringLiteral("sleepName")};
        QList<QStringList> rows;
        for (const QString& name : rowNames)
            rows << test::textsTopDown(root, name);
        const QStringList detailName = test::textsTopDown(root, QStringLiteral("detailName"));
        const QStringList detailLabels = test::textsTopDown(root, QStringLiteral("detailLabel"));
        ASSERT_GE(rows[1].size(), 4);
        ASSERT_FALSE(detailLabels.isEmpty());
        shell.language.set(QStringLiteral("de"));
        shell.settle(300);
        QStringList stale = test::chineseTextsLeft(shell.window->contentItem());
        EXPECT_TRUE(stale.isEmpty()) << stale.join(u'|').toStdString();
        // The same sections and rows, in German.
        root = shell.window->contentItem();
        for (qsizetype i = 0; i < rowNames.size(); ++i)
            EXPECT_EQ(test::textsAfterSwitch(root, rowNames[i], rows[i]), test::inLanguageNow(rows[i])) << rowNames[i].toStdString();
        // The sheet is the view's own and may close with the old views; the same detail then
        // opens again from its row.
        QObject* sheet = shell.window->findChild<QObject*>(QStringLiteral("processDetail"));
        if (!sheet || !sheet->property("opened").toBool()) {
            ASSERT_TRUE(openDetail(row));
        }
        EXPECT_FALSE(shell.texts(QStringLiteral("detailLabel")).isEmpty());
        EXPECT_EQ(test::textsAfterSwitch(root, QStringLiteral("detailName"), detailName), detailName);
        EXPECT_EQ(test::textsAfterSwitch(root, QStringLiteral("detailLabel"), detailLabels), test::inLanguageNow(detailLabels));
        const QStringList untranslated = test::translationsNotShown(root, {QStringLiteral("阻止睡眠"), QStringLiteral("内存占用")});
        EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join(u'|').toStdString();
        stale = test::chineseTextsLeft(shell.window->contentItem());
        EXPECT_TRUE(stale.isEmpty()) << stale.join(u'|').toStdString();
        shell.click(shell.find(QStringLiteral("detailClose")));
        shell.settle(300);
    }
    EXPECT_EQ(vm->lastScan(), sampled) << "the texts came from a new sample";
}

namespace {

struct Popover {
    test::ScopedLanguage language{QStringLiteral("zh-Hans")};
    test::TestHome home;
    QTemporaryDir dir;
    std::unique_ptr<AppState> app;
    QSemaphore cleanGate;
    std::atomic<qint64> estimate = 7'340'000;
    QuickClean::Result outcome{7'200'000, {QStringLiteral("/x")}, 0, 0};
    std::unique_ptr<MenuBarDashboardViewModel> vm;
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;

    // With `hostCpu` the CPU gauge reads the host's /proc/stat through the program's own sampler,
    // and no second reading comes while the test looks.
    explicit Popover(bool hostCpu = false)
    {
        AppStateServices services;
        services.activity = std::make_shared<ActivityStore>(dir.path() + QStringLiteral("/a.sqlite"));
        services.junkEstimates = std::make_shared<CoordinatedJunkEstimates>(
            CoordinatedJunkEstimates::RootsProvider{}, [this](JunkEstimateScope) -> std::int64_t { return estimate.load(); });
        services.overview.readDisk = [] { return std::optional<DiskInfo>(); };
        services.overview.countInstalledApps = [] { return 1; };
        app = std::make_unique<AppState>(std::move(services));
        MenuBarDashboardServices s;
        s.disk = [] { return std::optional<DiskInfo>(DiskInfo{QStringLiteral("Disk"), 1000, 380, 0}); };
        s.sampleMemory = [] { return 0.58; };
        if (hostCpu)
            s.tickMilliseconds = 3'600'000;
        else
            s.sampleCPU = [] { return 0.17; };
        s.runningBundleIDs = [] { return QSet<QString>{}; };
        s.quickClean = [this](const std::optional<QStringList>&, bool, const QSet<QString>&) {
            test::passGate(cleanGate);
            return outcome;
        };
        vm = std::make_unique<MenuBarDashboardViewModel>(std::move(s));
        engine.addImportPath(QStringLiteral("qrc:/"));
        view = std::make_unique<QQuickView>(&engine, nullptr);
        view->setResizeMode(QQuickView::SizeViewToRootObject);
        view->setInitialProperties({{QStringLiteral("vm"), QVariant::fromValue<QObject*>(vm.get())}});
        view->setSource(QUrl(QStringLiteral("qrc:/Harrowlight/features/performance/MenuBarDashboardView.qml")));
    }
    ~Popover()
    {
        cleanGate.release(10);
        view.reset();
        vm.reset();
    }
    QQuickItem* find(const QString& name) const { return view->rootObject()->findChild<QQuickItem*>(name); }
    QString text(const QString& name) const { return find(name) ? find(name)->property("text").toString() : QString(); }
    void click(const QString& name)
    {
        QQuickItem* item = find(name);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    bool save(const QString& name)
    {
        QDir().mkpath(QStringLiteral(HL_SCREENSHOT_DIR));
        return view->grabWindow().save(QStringLiteral(HL_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
    }
};

}  // namespace

TEST(PerformanceScreenshots, PopoverFigureCleaningCleanedAndAllClean)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    Popover p;
    ASSERT_NE(p.view->rootObject(), nullptr);
    EXPECT_EQ(p.view->rootObject()->width(), 300);
    p.vm->onAppear(p.app.get());
    p.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.view.get(), 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.vm->scanning(); }, 5000));
    ASSERT_TRUE(test::windowAtRest(p.view.get()));
    EXPECT_EQ(p.text(QStringLiteral("cleanableFigure")), QStringLiteral("7.3 MB"));
    QStringList percents;
    for (const char* gauge : {"diskGauge", "memoryGauge", "cpuGauge"})
        percents << p.find(QLatin1String(gauge))->findChild<QQuickItem*>(QStringLiteral("gaugePercent"))->property("text").toString();
    EXPECT_EQ(percents, (QStringList{QStringLiteral("62%"), QStringLiteral("58%"), QStringLiteral("17%")}));
    EXPECT_TRUE(p.save(QStringLiteral("popover-figure")));

    p.click(QStringLiteral("cleanButton"));
    ASSERT_TRUE(p.vm->cleaning());
    ASSERT_TRUE(test::windowAtRest(p.view.get()));
    EXPECT_EQ(p.text(QStringLiteral("cleanTitle")), QStringLiteral("清理中…"));
    EXPECT_TRUE(p.save(QStringLiteral("popover-cleaning")));
    // A second press while cleaning does nothing.
    p.click(QStringLiteral("cleanButton"));
    p.cleanGate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.vm->cleaning(); }, 5000));
    ASSERT_TRUE(test::windowAtRest(p.view.get()));
    EXPECT_EQ(p.text(QStringLiteral("resultTitle")), QStringLiteral("已清理 7.2 MB"));
    EXPECT_EQ(p.text(QStringLiteral("resultSubtitle")), QStringLiteral("空间已释放"));
    EXPECT_TRUE(p.save(QStringLiteral("popover-cleaned")));
    EXPECT_EQ(p.app->activity().recent().size(), 1u);

    // Closed and opened again with little junk: the clean finds the machine clean.
    p.vm->onDisappear();
    p.app->junkEstimateCoordinator()->clearCache();
    p.estimate = 1'200'000;
    p.vm->onAppear(p.app.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.vm->scanning() && p.vm->cleanableBytes() == 1'200'000; }, 5000));
    p.click(QStringLiteral("cleanButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.vm->cleaning() && !p.text(QStringLiteral("resultTitle")).isEmpty(); }, 5000));
    ASSERT_TRUE(test::windowAtRest(p.view.get()));
    EXPECT_EQ(p.text(QStringLiteral("resultTitle")), QStringLiteral("您的电脑很干净 ✨"));
    EXPECT_EQ(p.text(QStringLiteral("resultSubtitle")), QStringLiteral("暂无可清理的垃圾"));
    EXPECT_TRUE(p.save(QStringLiteral("popover-allclean")));
    EXPECT_EQ(p.app->activity().recent().size(), 1u);
    p.vm->onDisappear();
}

// Opened for the first time, the popover has taken one CPU reading with a new sampler, which
// gives 0: the CPU gauge reads "0%" and still draws its arc, a round dot at the top of the ring
// in the gauge's green, the rest of the ring empty.
TEST(PerformanceScreenshots, TheFirstOpenShowsCpuZeroWithATinyArc)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    Popover p(true);
    ASSERT_NE(p.view->rootObject(), nullptr);
    p.vm->onAppear(p.app.get());
    p.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.view.get(), 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.vm->scanning(); }, 5000));
    ASSERT_TRUE(test::windowAtRest(p.view.get()));
    EXPECT_EQ(test::textsTopDown(p.view->contentItem(), QStringLiteral("gaugePercent")),
              (QStringList{QStringLiteral("62%"), QStringLiteral("58%"), QStringLiteral("0%")}));
    EXPECT_EQ(p.vm->usage().cpu, 0.0);

    QQuickItem* cpu = p.find(QStringLiteral("cpuGauge"));
    ASSERT_NE(cpu, nullptr);
    QQuickItem* percent = cpu->findChild<QQuickItem*>(QStringLiteral("gaugePercent"));
    ASSERT_NE(percent, nullptr);
    QQuickItem* ring = percent->parentItem();  // the 56-point ring the figure sits in
    ASSERT_EQ(ring->width(), 56);
    const QImage image = p.view->grabWindow();
    const qreal dpr = p.view->devicePixelRatio();
    // A point of the ring's stroke (6 wide, around a circle of radius 25) at `degrees` clockwise
    // from the top.
    auto onRing = [&](qreal degrees) {
        const qreal a = qDegreesToRadians(degrees);
        const QPointF at = ring->mapToScene(QPointF(28 + 25 * std::sin(a), 28 - 25 * std::cos(a)));
        return image.pixelColor((at * dpr).toPoint());
    };
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 60;
    };
    const QColor green(QStringLiteral("#1F8A5B")), track(QStringLiteral("#eef0f3"));
    EXPECT_TRUE(near(onRing(0), green)) << "no arc at the top: " << onRing(0).name().toStdString();
    for (qreal degrees : {20.0, 90.0, 180.0, 270.0, 340.0})
        EXPECT_TRUE(near(onRing(degrees), track)) << degrees << "°: " << onRing(degrees).name().toStdString();
    EXPECT_TRUE(p.save(QStringLiteral("popover-first-open-cpu-zero")));
    p.vm->onDisappear();
}

// The popover left open with a clean's result, then another language: its figure, gauges,
// buttons and the result read in the new one at once. Checked over all texts drawn in it, from
// Chinese to German (which has no Chinese character); the result and the gauges stay.
TEST(PerformanceScreenshots, ALanguageSwitchRedrawsThePopoverAndItsResult)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    Popover p;
    ASSERT_NE(p.view->rootObject(), nullptr);
    p.vm->onAppear(p.app.get());
    p.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.view.get(), 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.vm->scanning(); }, 5000));
    p.click(QStringLiteral("cleanButton"));
    p.cleanGate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.vm->cleaning(); }, 5000));
    ASSERT_TRUE(test::windowAtRest(p.view.get()));
    ASSERT_EQ(p.text(QStringLiteral("resultTitle")), QStringLiteral("已清理 7.2 MB"));
    EXPECT_FALSE(test::chineseTexts(p.view->contentItem()).isEmpty()) << "nothing drawn in Chinese to begin with";
    p.language.set(QStringLiteral("de"));
    ASSERT_TRUE(test::windowAtRest(p.view.get()));
    const QStringList stale = test::chineseTextsLeft(p.view->contentItem());
    EXPECT_TRUE(stale.isEmpty()) << stale.join(u'|').toStdString();
    EXPECT_FALSE(p.text(QStringLiteral("resultTitle")).isEmpty());
    // The same result and gauges, in German.
    ASSERT_NE(p.find(QStringLiteral("resultRow")), nullptr);
    EXPECT_TRUE(p.find(QStringLiteral("resultRow"))->isVisible()) << "the result went with the old language";
    EXPECT_EQ(p.text(QStringLiteral("resultTitle")),
              uiFormat(QStringLiteral("已清理 %@"), {ShellFormat::byteText(7'200'000, QStringLiteral("de"))}));
    EXPECT_EQ(test::textsTopDown(p.view->contentItem(), QStringLiteral("gaugePercent")),
              (QStringList{QStringLiteral("62%"), QStringLiteral("58%"), QStringLiteral("17%")}));
    const QStringList untranslated = test::translationsNotShown(
        p.view->contentItem(), {QStringLiteral("磁盘"), QStringLiteral("内存"), QStringLiteral("打开主窗")});
    EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join(u'|').toStdString();
    p.vm->onDisappear();
}

// An application with every row of the detail (launch time, signer, app location, executable)
// in each language: no label runs over its value or out of its column ("Расположение
// приложения", "Emplacement de l’app"), and no text of the sheet is cut.
TEST(PerformanceScreenshots, TheDetailLabelsKeepToTheirColumnInEveryLanguage)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::TestHome home;
    ShellWindow shell;
    Sampler sampler;
    sampler.hold = false;
    sampler.next.systemCPUFraction = 0.4;
    sampler.next.memory = {MemoryPressureLevel::normal, 8'000'000'000, 16'000'000'000, 0, 16};
    sampler.next.processes = {app(QStringLiteral("Code"), 48.2, 1'420'000'000, 2'600'000)};
    PerformanceProcess& code = sampler.next.processes[0];
    code.diskReadBytesPerSecond = 1'500'000;
    code.inspection->signingStatus = AppSigningStatus::Valid;
    code.inspection->signer = QStringLiteral("Example Corp");
    code.inspection->teamIdentifier = QStringLiteral("EXAMPLE123");
    code.bundleURL = QStringLiteral("/opt/code/Code.app");
    PerformanceViewModel* vm = openPerformance(shell, sampler);
    ASSERT_NE(vm, nullptr);
    shell.app->go(QStringLiteral("performance"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->hasResult() && !vm->scanning(); }, 5000));
    shell.settle(300);

    QStringList faults;
    for (const QString& language : test::reviewedLanguages()) {
        shell.language.set(language);
        shell.settle(300);
        QObject* sheet = shell.window->findChild<QObject*>(QStringLiteral("processDetail"));
        if (!sheet || !sheet->property("opened").toBool()) {
            const QList<QQuickItem*> rows = shell.findAll(QStringLiteral("processRow"));
            ASSERT_FALSE(rows.isEmpty()) << language.toStdString();
            shell.click(rows.first());
            shell.settle(400);
            sheet = shell.window->findChild<QObject*>(QStringLiteral("processDetail"));
        }
        ASSERT_TRUE(sheet && sheet->property("opened").toBool()) << language.toStdString();
        const QList<QQuickItem*> labels = shell.findAll(QStringLiteral("detailLabel"));
        const QList<QQuickItem*> values = shell.findAll(QStringLiteral("detailValue"));
        ASSERT_EQ(labels.size(), 12) << language.toStdString();
        ASSERT_EQ(values.size(), labels.size()) << language.toStdString();
        for (qsizetype i = 0; i < labels.size(); ++i) {
            const QRectF label = test::detail::paintedRect(labels[i]);
            const qreal valueLeft = values[i]->mapToScene(QPointF(0, 0)).x();
            if (label.right() > valueLeft - 8)
                faults << language + QStringLiteral(": \"%1\" reaches its value").arg(ShellWindow::text(labels[i]));
        }
        for (const QString& fault : test::textLayoutFaults(sheet->property("contentItem").value<QQuickItem*>()))
            faults << language + QStringLiteral(": ") + fault;
        // The picture shows the last rows, the app's location among them.
        QQuickItem* scroller = nullptr;
        for (QQuickItem* item : sheet->property("contentItem").value<QQuickItem*>()->childItems())
            if (item->inherits("QQuickFlickable"))
                scroller = item;
        ASSERT_NE(scroller, nullptr);
        scroller->setProperty("contentY", std::max(0.0, scroller->property("contentHeight").toReal() - scroller->height()));
        shell.settle(100);
        EXPECT_TRUE(shell.save(QStringLiteral("performance-detail-") + language));
        scroller->setProperty("contentY", 0);
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}
