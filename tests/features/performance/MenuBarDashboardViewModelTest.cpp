// The tray dashboard's model over an app state of its own and a fixture home: the gauges, the
// figure from the smart scan or the shared estimates, the threshold of the quick clean, and a
// real quick clean with its record, its refresh of the overview and its notice.
#include "features/performance/MenuBarDashboardViewModel.h"

#include "junk/JunkEstimateCoordinator.h"
#include "junk/JunkEstimates.h"
#include "services/LogText.h"
#include "shell/AppState.h"
#include "ScopedLanguage.h"
#include "TestHome.h"
#include "GateDeadline.h"

#include <QDir>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <gtest/gtest.h>

using namespace hl;

namespace {

// The smart scan as the dashboard sees it: a fresh total, or none.
class FakeSmartScan : public QObject, public ReusableJunkTotalSource {
public:
    // nullopt means there is no scan to reuse, which sends the dashboard to the estimates.
    std::optional<qint64> total;
    int invalidations = 0;
    std::optional<qint64> reusableOverviewJunkBytes() const override { return total; }
};

// Owns the app state, the fixture home and one dashboard model, with the system readings replaced
// by fields a test can change. The closures hold this, so they read the current field values at
// each call. quickClean is not set, so a clean through this model removes real files in the
// fixture home. Tests that need a made-up clean build a second model on the harness's app.
struct Harness {
    test::ScopedLanguage language{QStringLiteral("zh-Hans")};
    test::TestHome home;
    QTemporaryDir dir;
    // Atomic because the estimator runs off the main thread: a test can hold it at the gate while
    // the main thread goes on.
    std::atomic<int> estimates = 0;
    std::atomic<qint64> estimateValue = 0;
    // With 1000 permits an estimate passes at once; a test that wants to hold one takes them all
    // first.
    QSemaphore estimateGate{1000};
    std::atomic<int> appCounts = 0;
    // Set by the slot's factory in the constructor; the harness does not delete it.
    FakeSmartScan* scan = nullptr;
    std::unique_ptr<AppState> app;
    std::unique_ptr<MenuBarDashboardViewModel> vm;
    QList<std::pair<QString, DiagnosticMetadata>> events;
    std::optional<DiskInfo> disk = DiskInfo{QStringLiteral("Disk"), 1000, 250, 0};
    double cpu = 0.5;

    explicit Harness(bool authorized = false)
    {
        AppStateServices services;
        services.activity = std::make_shared<ActivityStore>(dir.path() + QStringLiteral("/activity.sqlite"));
        // Each scope gets the same number. The counter goes up before the gate, so a test can see
        // that an estimate has begun; the value is read after the gate, so a change made while the
        // estimate is held still counts.
        services.junkEstimates = std::make_shared<CoordinatedJunkEstimates>(
            CoordinatedJunkEstimates::RootsProvider{}, [this](JunkEstimateScope) -> std::int64_t {
                ++estimates;
                test::passGate(estimateGate);
                return estimateValue.load();
            });
        // The overview reads disk figures of its own, apart from the disk field that feeds the
        // gauges.
        services.overview.readDisk = [] { return std::optional<DiskInfo>(DiskInfo{QStringLiteral("Disk"), 1000, 500, 0}); };
        // Counts loads of the overview, by which the quick clean test sees it load anew.
        services.overview.countInstalledApps = [this] {
            ++appCounts;
            return 3;
        };
        services.viewModels[size_t(ViewModelSlot::smartScan)] = [this]() -> QObject* { return scan = new FakeSmartScan; };
        DistributionCapabilities capabilities = DistributionCapabilities::direct();
        capabilities.requiresAuthorizedScanFolders = authorized;
        app = std::make_unique<AppState>(std::move(services), capabilities);

        MenuBarDashboardServices s;
        s.disk = [this] { return disk; };
        s.sampleMemory = [] { return 0.25; };
        s.sampleCPU = [this] { return cpu; };
        s.runningBundleIDs = [] { return QSet<QString>{}; };
        s.invalidateSmartScan = [this](AppState*) {
            if (scan)
                ++scan->invalidations;
        };
        // Hands on Library/Logs alone, so the files in Library/Caches tell whether a clean stayed
        // within its folders.
        s.insideAuthorizedScope = [this](const std::function<QuickClean::Result(const QStringList&)>& body) {
            return body({home.file(QStringLiteral("Library/Logs"))});
        };
        // Short enough that the 200 ms wait in the gauge test would span about six ticks.
        s.tickMilliseconds = 30;
        s.record = [this](DiagnosticLevel, DiagnosticCategory, const QString& event, const DiagnosticMetadata& metadata) {
            events << std::make_pair(event, metadata);
        };
        vm = std::make_unique<MenuBarDashboardViewModel>(std::move(s));
        // Asks for the smart scan's model so that the factory runs and scan is set; tests write to
        // scan->total without a null check.
        app->smartScanVM();
    }
    // The gate opens first, so an estimate still held there can finish. The model goes before the
    // app state it was given in onAppear. Both go in this body because events, disk and cpu are
    // declared after them and would otherwise be destroyed while the model's closures still refer
    // to them.
    ~Harness()
    {
        estimateGate.release(100);
        vm.reset();
        app.reset();
    }
    // The value of `key` in the last event of that name; none without such an event.
    std::optional<QString> field(const QString& name, const QString& key) const
    {
        const auto found = event(name);
        if (!found)
            return std::nullopt;
        const auto it = found->find(key);
        // An event without the key gives an empty string, so a missing field can be told from a
        // missing event.
        return it == found->end() ? QString() : it->second;
    }
    std::optional<DiagnosticMetadata> event(const QString& name) const
    {
        // Searches from the newest back, since one test may log the same event several times.
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->first == name)
                return it->second;
        return std::nullopt;
    }
    int count(const QString& name) const
    {
        return int(std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.first == name; }));
    }
    // A failed ASSERT leaves just this function; the calling test goes on with its next line.
    void waitIdle() { ASSERT_TRUE(QTest::qWaitFor([this] { return !vm->scanning() && !vm->cleaning(); }, 5000)); }
};

}  // namespace

TEST(MenuBarDashboard, GaugesTickOnlyWhileShown)
{
    Harness h;
    QSignalSpy usage(h.vm.get(), &MenuBarDashboardViewModel::usageChanged);
    h.disk = DiskInfo{QStringLiteral("Disk"), 1000, -500, 0};  // more used than the disk holds
    h.vm->onAppear(h.app.get());
    // The figures are there as soon as onAppear returns, in the order disk, memory, CPU. Used is
    // 1000 - (-500) = 1500 of 1000, a fraction of 1.5, which the gauge caps at 1.0.
    EXPECT_EQ(h.vm->usage(), (SystemUsage{1.0, 0.25, 0.5}));
    h.cpu = 0.1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.vm->cpuFraction() == 0.1; }, 2000));
    h.vm->onDisappear();
    // Counted after onDisappear, so a tick that came before it is not held against the hidden
    // state.
    const int seen = int(usage.count());
    h.cpu = 0.9;
    QTest::qWait(200);
    EXPECT_EQ(usage.count(), seen);  // no sampling while hidden
    EXPECT_EQ(h.vm->cpuFraction(), 0.1);
    h.disk.reset();
    h.vm->onAppear(h.app.get());
    // Without a disk reading the gauge falls to 0 rather than keeping the 1.0 from before.
    EXPECT_EQ(h.vm->diskFraction(), 0.0);
    h.vm->onDisappear();
}

// The disk gauge reads as the overview's ring and df do: used over used plus available, the
// superuser's reserve counted neither as used nor as available.
TEST(MenuBarDashboard, DiskGaugeLeavesTheReserveOut)
{
    Harness h;
    // In the first row 1000 - 250 - 250 leaves 500 used, and 500 / (500 + 250) is about 0.667;
    // counting the reserve as used would give 0.75. In the third the reserve takes the whole disk,
    // so used and available are both 0 and the answer must be 0, not the outcome of 0 / 0.
    struct Case {
        DiskInfo disk;
        double fraction;
    } cases[] = {
        {{QStringLiteral("Disk"), 1000, 250, 250}, 500.0 / 750.0},
        {{QStringLiteral("Disk"), 270'553'174'016, 84'127'055'872, 167'807'893'504},
         18'618'224'640.0 / (18'618'224'640.0 + 84'127'055'872.0)},
        {{QStringLiteral("Disk"), 1000, 0, 1000}, 0},
        {{QStringLiteral("Disk"), 1000, 250, 0}, 0.75},
    };
    for (const Case& c : cases) {
        h.disk = c.disk;
        // The disk is sampled on appearing, so each row shows the model anew instead of waiting
        // for a tick.
        h.vm->onAppear(h.app.get());
        EXPECT_NEAR(h.vm->diskFraction(), c.fraction, 1e-12) << c.disk.reservedBytes;
        // Exact equality, on top of the tolerance above, ties the gauge to DiskInfo's own
        // calculation.
        EXPECT_EQ(h.vm->diskFraction(), c.disk.usedFraction());
        h.vm->onDisappear();
    }
}

TEST(MenuBarDashboard, FigureFromTheSmartScanOrTheEstimates)
{
    Harness h;
    // A fresh smart scan serves at once, even when forced by a notice, and starts no estimate.
    h.scan->total = 7'000'000;
    h.vm->onAppear(h.app.get());
    EXPECT_EQ(h.vm->cleanableBytes(), 7'000'000);
    EXPECT_EQ(h.vm->cleanableText(), QStringLiteral("7 MB"));
    EXPECT_EQ(h.field(QStringLiteral("menu_bar_junk_cache_updated"), QStringLiteral("source")), QStringLiteral("smart_scan"));
    JunkCleanableDataNotifier::shared().post();
    // Gives the notice time to be taken; without the wait the count of 0 would prove little.
    QTest::qWait(50);
    EXPECT_EQ(h.estimates, 0);
    h.vm->onDisappear();

    // Without one: the estimate, shown as "—" while it runs, then pushed to the overview.
    h.scan->total.reset();
    // Takes all free permits, so that the next estimate stays held at the gate until the test
    // releases it.
    h.estimateGate.acquire(h.estimateGate.available());
    h.estimateValue = 9'000'000;
    h.vm->onAppear(h.app.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.estimates == 1; }, 2000));
    EXPECT_TRUE(h.vm->scanning());
    EXPECT_EQ(h.vm->cleanableText(), QStringLiteral("—"));
    // A notice during the estimate is served after it: the scope's figure dropped, then forced.
    JunkCleanableDataNotifier::shared().post();
    QTest::qWait(50);
    EXPECT_TRUE(h.vm->pendingForcedEstimate());
    // Both estimates return this value, since even the first reads it after the gate. The figure
    // alone therefore does not show that the second one ran; the count of estimates and the two
    // completed events do.
    h.estimateValue = 9'500'000;
    h.estimateGate.release(2);
    // The counter reaches 2 before the second estimate passes the gate, so the end of scanning is
    // awaited as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.estimates == 2 && !h.vm->scanning(); }, 5000));
    EXPECT_EQ(h.vm->cleanableBytes(), 9'500'000);
    EXPECT_EQ(h.app->overviewVM()->junkBytes(), 9'500'000);
    EXPECT_EQ(h.count(QStringLiteral("menu_bar_junk_estimate_completed")), 2);

    // Closing during an estimate drops its answer; reopening estimates anew.
    h.vm->onDisappear();
    // Without this the reopened dashboard could be served the figure the coordinator still holds,
    // and there would be no third estimate to interrupt.
    h.app->junkEstimateCoordinator()->clearCache();
    h.estimateValue = 1;
    h.vm->onAppear(h.app.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.estimates == 3; }, 2000));
    h.vm->onDisappear();
    EXPECT_FALSE(h.vm->scanning());
    h.estimateGate.release();
    // Leaves time for the answer of 1 to arrive, so the check below shows that it was dropped and
    // the figure from before closing stands.
    QTest::qWait(100);
    EXPECT_EQ(h.vm->cleanableBytes(), 9'500'000);
}

TEST(MenuBarDashboard, QuickCleanThresholdAndARealCleanOfTheHome)
{
    Harness h;
    // Below 5,000,000 bytes nothing is cleaned.
    h.estimateValue = 4'999'999;
    h.vm->onAppear(h.app.get());
    h.waitIdle();
    // More than 6 MB really lie in the home, yet the estimate of 4,999,999 decides, so these files
    // must survive.
    h.home.write(QStringLiteral("Library/Caches/org.example.cache/blob"), QByteArray(6'000'000, 'c'));
    h.home.write(QStringLiteral("Library/Logs/app.log"), QByteArray(100'000, 'l'));
    h.vm->clean();
    // The result is set by the time clean() returns: below the threshold there is no background
    // work to wait for.
    EXPECT_EQ(h.vm->result(), MenuBarDashboardViewModel::Result::allClean);
    EXPECT_EQ(h.vm->resultTitle(), QStringLiteral("您的电脑很干净 ✨"));
    EXPECT_EQ(h.vm->resultSubtitle(), QStringLiteral("暂无可清理的垃圾"));
    EXPECT_FALSE(h.event(QStringLiteral("menu_bar_cleanup_started")));
    EXPECT_TRUE(QFile::exists(h.home.file(QStringLiteral("Library/Caches/org.example.cache/blob"))));
    h.vm->onDisappear();
    EXPECT_EQ(h.vm->result(), MenuBarDashboardViewModel::Result::none);

    // Exactly 5,000,000 cleans, for good and at once.
    h.app->junkEstimateCoordinator()->clearCache();
    h.estimateValue = 5'000'000;
    h.vm->onAppear(h.app.get());
    h.waitIdle();
    ASSERT_EQ(h.vm->quickCleanableBytes(), 5'000'000);
    const int countsBefore = h.appCounts;
    QSignalSpy finished(h.vm.get(), &MenuBarDashboardViewModel::cleanFinished);
    // Differs from the figure before the clean, so that the estimate brought by the notice can be
    // recognised at the end.
    h.estimateValue = 123;
    h.vm->clean();
    EXPECT_TRUE(h.vm->cleaning());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(QFile::exists(h.home.file(QStringLiteral("Library/Caches/org.example.cache/blob"))));
    EXPECT_FALSE(QFile::exists(h.home.file(QStringLiteral("Library/Logs/app.log"))));
    ASSERT_EQ(h.vm->result(), MenuBarDashboardViewModel::Result::cleaned);
    const qint64 freed = h.vm->cleanedBytes();
    // The freed figure follows the files removed, 6,100,000 bytes as written above, and not the
    // estimate of 5,000,000.
    EXPECT_GT(freed, 6'000'000);
    EXPECT_EQ(h.vm->resultSubtitle(), QStringLiteral("空间已释放"));
    EXPECT_TRUE(h.vm->resultTitle().startsWith(QStringLiteral("已清理 ")));

    // One record of what went.
    const std::vector<ActivityLog> records = h.app->activity().recent();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, QStringLiteral("菜单栏一键清理"));
    // The detail holds the text with its %@ placeholder followed by the separator, so it is not
    // stored as a finished sentence.
    EXPECT_TRUE(records[0].detail.startsWith(QStringLiteral("释放 %@") + LogText::sep));
    EXPECT_EQ(records[0].status, QStringLiteral("已完成"));
    // The record lists the folder in Library/Caches itself, not merely the blob inside it.
    EXPECT_TRUE(records[0].pathList().contains(h.home.file(QStringLiteral("Library/Caches/org.example.cache"))));
    // The smart scan forgot its scan, the overview loaded anew, and the notice brought a new estimate.
    EXPECT_EQ(h.scan->invalidations, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return h.appCounts > countsBefore; }, 5000));
    EXPECT_EQ(h.field(QStringLiteral("menu_bar_cleanup_completed"), QStringLiteral("freed_bytes")), QString::number(freed));
    EXPECT_EQ(h.field(QStringLiteral("menu_bar_cleanup_completed"), QStringLiteral("skipped_running_count")), QStringLiteral("0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.vm->cleanableBytes() == 123 && !h.vm->scanning(); }, 5000));
    h.vm->onDisappear();
}

TEST(MenuBarDashboard, NothingFreedBecauseEntriesWereLeftIsNoCleanMachine)
{
    struct Outcome {
        const char* name;
        QuickClean::Result result;
        MenuBarDashboardViewModel::Result shown;
    };
    // The fields are bytes freed, paths removed, entries skipped for running apps, and failures.
    // Zero bytes read as a clean machine when nothing was skipped and nothing failed; with either
    // of those the result stays none.
    const Outcome outcomes[] = {
        {"all left for running apps", {0, {}, 2, 0}, MenuBarDashboardViewModel::Result::none},
        {"all failed", {0, {}, 0, 1}, MenuBarDashboardViewModel::Result::none},
        {"nothing there after all", {0, {}, 0, 0}, MenuBarDashboardViewModel::Result::allClean},
    };
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.name);
        Harness local;
        // Over the 5,000,000 threshold; below it clean() would answer allClean without calling
        // quickClean, and the last row would pass for the wrong reason.
        local.estimateValue = 9'000'000;
        // The harness lends its app state and its event list; its own model is not shown in this
        // test.
        MenuBarDashboardServices services;
        services.disk = [] { return std::optional<DiskInfo>(); };
        services.sampleMemory = [] { return 0.0; };
        services.sampleCPU = [] { return 0.0; };
        services.runningBundleIDs = [] { return QSet<QString>{QStringLiteral("com.example.running")}; };
        services.quickClean = [r = o.result](const std::optional<QStringList>&, bool, const QSet<QString>&) { return r; };
        services.record = [&local](DiagnosticLevel, DiagnosticCategory, const QString& event, const DiagnosticMetadata& m) {
            local.events << std::make_pair(event, m);
        };
        // Declared after local, so it is destroyed before the app state it uses.
        MenuBarDashboardViewModel vm(std::move(services));
        vm.onAppear(local.app.get());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning(); }, 5000));
        QSignalSpy done(&vm, &MenuBarDashboardViewModel::cleanFinished);
        vm.clean();
        ASSERT_TRUE(done.wait(5000));
        EXPECT_EQ(vm.result(), o.shown);
        // A clean that freed nothing leaves no activity record, though the completed event below
        // is still logged with its counts.
        EXPECT_TRUE(local.app->activity().recent().empty());
        const QString completed = QStringLiteral("menu_bar_cleanup_completed");
        EXPECT_EQ(local.field(completed, QStringLiteral("freed_bytes")), QStringLiteral("0"));
        EXPECT_EQ(local.field(completed, QStringLiteral("skipped_running_count")), QString::number(o.result.skippedRunningCount));
        EXPECT_EQ(local.field(completed, QStringLiteral("failed_count")), QString::number(o.result.failedCount));
        vm.onDisappear();
    }
}

TEST(MenuBarDashboard, AQuitDuringTheQuickCleanKeepsItsRecord)
{
    Harness h;
    h.estimateValue = 9'000'000;
    // Both semaphores are captured by reference in quickClean and declared before vm, so they
    // outlive the model that runs it.
    QSemaphore entered;
    QSemaphore gate;
    const QString cache = h.home.file(QStringLiteral("Library/Caches/org.example.cache"));
    MenuBarDashboardServices services;
    services.disk = [] { return std::optional<DiskInfo>(); };
    services.sampleMemory = [] { return 0.0; };
    services.sampleCPU = [] { return 0.0; };
    services.runningBundleIDs = [] { return QSet<QString>{}; };
    services.quickClean = [&](const std::optional<QStringList>&, bool, const QSet<QString>&) {
        entered.release();
        test::passGate(gate);
        return QuickClean::Result{6'000'000, {cache}, 0, 0};
    };
    services.record = [](DiagnosticLevel, DiagnosticCategory, const QString&, const DiagnosticMetadata&) {};
    auto vm = std::make_unique<MenuBarDashboardViewModel>(std::move(services));
    vm->onAppear(h.app.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->scanning(); }, 5000));
    vm->clean();
    // Blocks the main thread without turning its event loop, and proves that the removal has begun
    // before the model is destroyed.
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    // The quit: the removal returns and the model goes without the event loop turning again,
    // so the result it posted to the main thread is never taken.
    gate.release();
    vm.reset();
    // Read right after the destructor, so the record has to be in the store by the time that
    // returns.
    const std::vector<ActivityLog> records = h.app->activity().recent();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, QStringLiteral("菜单栏一键清理"));
    EXPECT_EQ(records[0].status, QStringLiteral("已完成"));
    EXPECT_EQ(records[0].pathList(), QStringList{cache});
}

TEST(MenuBarDashboard, AuthorizedEditionCleansInsideItsFoldersAndKeepsTheOverview)
{
    Harness h(true);
    h.home.write(QStringLiteral("Library/Caches/org.example.cache/blob"), QByteArray(6'000'000, 'c'));
    h.home.write(QStringLiteral("Library/Logs/app.log"), QByteArray(100'000, 'l'));
    h.estimateValue = 5'500'000;
    h.vm->onAppear(h.app.get());
    h.waitIdle();
    EXPECT_EQ(h.vm->cleanableBytes(), 5'500'000);
    // The overview may hold no figure or another one; it must just not have taken over the
    // 5,500,000 that the dashboard shows.
    EXPECT_FALSE(h.app->overviewVM()->junkBytes().has_value() && *h.app->overviewVM()->junkBytes() == 5'500'000);
    QSignalSpy finished(h.vm.get(), &MenuBarDashboardViewModel::cleanFinished);
    h.vm->clean();
    ASSERT_TRUE(finished.wait(10000));
    // Only the authorized folder (the logs) was reached.
    EXPECT_TRUE(QFile::exists(h.home.file(QStringLiteral("Library/Caches/org.example.cache/blob"))));
    EXPECT_FALSE(QFile::exists(h.home.file(QStringLiteral("Library/Logs/app.log"))));
    h.vm->onDisappear();
}

// The popover stays made across a change of language: the outcome of a clean and the figure are
// announced again and read in the new language, with its numbers written the new way.
TEST(MenuBarDashboard, ALanguageChangeAnnouncesTheOutcomeAndTheFigureInTheNewLanguage)
{
    Harness h;
    h.estimateValue = 7'340'000;
    MenuBarDashboardServices services;
    services.disk = [] { return std::optional<DiskInfo>(); };
    services.sampleMemory = [] { return 0.0; };
    services.sampleCPU = [] { return 0.0; };
    services.runningBundleIDs = [] { return QSet<QString>{}; };
    services.quickClean = [](const std::optional<QStringList>&, bool, const QSet<QString>&) {
        // 7,250,000 bytes lie halfway between 7.2 and 7.3 MB, and the texts below expect rounding
        // up.
        return QuickClean::Result{7'250'000, {QStringLiteral("/x")}, 0, 0};
    };
    services.record = [](DiagnosticLevel, DiagnosticCategory, const QString&, const DiagnosticMetadata&) {};
    MenuBarDashboardViewModel vm(std::move(services));
    vm.onAppear(h.app.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning(); }, 5000));
    QSignalSpy done(&vm, &MenuBarDashboardViewModel::cleanFinished);
    vm.clean();
    ASSERT_TRUE(done.wait(5000));
    ASSERT_EQ(vm.resultTitle(), QStringLiteral("已清理 7.3 MB"));
    // The spies are made after the clean, so its own signals are not counted. No event loop is run
    // here between the change of language and the checks, so the signals have to come before set
    // returns.
    QSignalSpy result(&vm, &MenuBarDashboardViewModel::resultChanged);
    QSignalSpy figure(&vm, &MenuBarDashboardViewModel::figureChanged);
    h.language.set(QStringLiteral("de"));
    EXPECT_GE(result.count(), 1);
    EXPECT_GE(figure.count(), 1);
    EXPECT_EQ(vm.resultTitle(), QStringLiteral("Bereinigt: 7,3 MB"));
    EXPECT_EQ(vm.resultSubtitle(), QStringLiteral("Platz freigegeben"));
    vm.onDisappear();
}
