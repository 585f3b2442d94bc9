// The overview's throttles, load ids and adopted totals, with a fake clock and a hand-released
// junk estimate.
#include "ShellTestSupport.h"
#include "shell/AppState.h"
#include "junk/JunkEstimates.h"
#include "TestHome.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace hl;
using namespace hl::test;

namespace {

// Runs the overview's view model inside a real AppState whose clock, disk reader, app counter and
// junk estimates are replaced by test doubles. A test calls the model, inspects the requests that
// reached the doubles, releases an estimate by its index in the order of the calls, and then
// settles the thread pool and the event loop before it reads the figures. The tests share the pool
// and the event loop, so work started by one must end before its captured objects go. Logged
// events serve as a second witness, showing whether a result was taken or dropped even when the
// figure alone would not tell.
class FakeSmartScan : public QObject, public ReusableJunkTotalSource {
public:
    std::optional<qint64> total;
    std::optional<qint64> reusableOverviewJunkBytes() const override { return total; }
};

// The service callbacks capture this, so a Harness must stay where it was built. The app is
// declared last and therefore destroyed first, while the log, clock and estimates it uses are
// still alive.
struct Harness {
    EventLog events;
    FakeClock clock;
    std::shared_ptr<FakeJunkEstimates> estimates = std::make_shared<FakeJunkEstimates>();
    // Null until the app asks for its smart scan model, when the factory in the constructor fills
    // it in. The harness does not delete it.
    FakeSmartScan* smartScan = nullptr;
    int diskReads = 0;
    bool diskReadable = true;
    // Atomic because the count runs on a pool thread while a test may change the number on the
    // main one.
    std::atomic<int> appCount{7};
    std::unique_ptr<AppState> app;

    explicit Harness(DistributionCapabilities caps = DistributionCapabilities::direct(), bool wireEstimates = true)
    {
        AppStateServices s;
        s.record = events.recorder();
        // When this is skipped, the service keeps its default and the app runs without the fake
        // estimate source.
        if (wireEstimates)
            s.junkEstimates = estimates;
        s.overview.now = clock.function();
        s.overview.record = events.recorder();
        s.overview.readDisk = [this]() -> std::optional<DiskInfo> {
            // Counted before the readability test, so a failed read counts as well.
            ++diskReads;
            if (!diskReadable)
                return std::nullopt;
            return DiskInfo{QStringLiteral("Data"), 500'000'000'000, 120'000'000'000};
        };
        s.overview.countInstalledApps = [this] { return appCount.load(); };
        s.viewModels[int(ViewModelSlot::smartScan)] = [this] {
            smartScan = new FakeSmartScan;
            return smartScan;
        };
        app = std::make_unique<AppState>(s, caps);
        // Drops whatever was logged while the app was being built, so the counts in the tests
        // start from zero.
        events.clear();
    }
    ~Harness() { QThreadPool::globalInstance()->waitForDone(); }  // counts still log into `events`
    OverviewViewModel* vm() { return app->overviewVM(); }
    // The pool is drained first because its tasks post their results to the main thread, and the
    // second pass handles events posted during the first. It does not return while a pool task is
    // blocked, so a gate must be released before this is called.
    void settle()
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

}  // namespace

TEST(OverviewViewModel, LoadReadsEverythingOnceWithinSixHundredSeconds)
{
    Harness h;
    // With no earlier load there is nothing to throttle. The disk reads and the estimate request
    // happen inside this call, while the app count needs settle() before it can be seen.
    h.vm()->loadIfNeeded(h.app.get());
    ASSERT_EQ(h.estimates->calls.size(), 1u);
    EXPECT_TRUE(h.estimates->calls[0].force) << "a full load forces the estimate";
    EXPECT_EQ(h.estimates->calls[0].scope, JunkEstimateScope::fullDisk);
    EXPECT_EQ(h.diskReads, 2);  // the load and its junk refresh each read the volume
    ASSERT_TRUE(h.vm()->disk());
    EXPECT_EQ(h.vm()->disk()->volumeName, QStringLiteral("Data"));
    EXPECT_FALSE(h.vm()->junkBytes());
    // The fake estimate stays open until finish() is called, so the refresh is still running here.
    EXPECT_TRUE(h.vm()->junkRefreshInProgress());
    h.settle();
    EXPECT_EQ(h.vm()->installedApps(), 7);
    EXPECT_EQ(h.events.count("overview_installed_apps_count_completed"), 1);

    h.estimates->finish(0, 1234);
    h.settle();
    EXPECT_EQ(h.vm()->junkBytes(), 1234);
    EXPECT_FALSE(h.vm()->junkRefreshInProgress());
    const auto done = h.events.named("overview_junk_estimate_completed");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].metadata.at("bytes"), QStringLiteral("1234"));

    h.clock.advance(599);
    h.vm()->loadIfNeeded(h.app.get());
    h.settle();
    EXPECT_EQ(h.estimates->calls.size(), 1u) << "a second appearance within 600 s changes nothing";
    EXPECT_EQ(h.diskReads, 2);
    EXPECT_EQ(h.events.count("overview_installed_apps_count_completed"), 1);

    // 599 + 2 = 601 s since the first load, just past the window.
    h.clock.advance(2);
    h.vm()->loadIfNeeded(h.app.get());
    EXPECT_EQ(h.estimates->calls.size(), 2u);
}

TEST(OverviewViewModel, UnforcedJunkRefreshWaitsSixtySeconds)
{
    Harness h;
    // Nothing has been refreshed yet, so even an unforced request goes through.
    h.vm()->refreshJunk(h.app.get(), false, QUuid::createUuid());
    ASSERT_EQ(h.estimates->calls.size(), 1u);
    EXPECT_FALSE(h.estimates->calls[0].force);
    h.estimates->finish(0, 10);
    h.settle();
    // Kept as a baseline, so the checks below test only the reads added by going to the overview.
    const int reads = h.diskReads;

    h.clock.advance(30);
    // Going to the overview asks for an unforced junk refresh, which the 60 s window holds back.
    // The clock did not move between the request and its result, so the age is 30 s counted from
    // either.
    h.app->go(Screen::overview);
    EXPECT_EQ(h.estimates->calls.size(), 1u) << "30 s after the last refresh nothing happens";
    EXPECT_EQ(h.diskReads, reads);

    h.clock.advance(31);
    // 30 + 31 = 61 s since the refresh, so the same navigation now gets through.
    h.app->go(Screen::overview);
    EXPECT_EQ(h.estimates->calls.size(), 2u) << "61 s after, the junk figure is refreshed";
    EXPECT_EQ(h.diskReads, reads + 1) << "and the disk figures are read again";
}

TEST(OverviewViewModel, NegativeAgeCountsAsFresh)
{
    Harness h;
    // Adopting a total also stamps the refresh time, which the next step turns into a time in the
    // future.
    h.vm()->applyDefaultCleanableBytes(5, QStringLiteral("menu_bar"));
    h.clock.advance(-3600);  // the clock was set back
    // The age is now -3600 s, which is below 60, so the unforced request is held back.
    h.vm()->refreshJunk(h.app.get(), false, QUuid::createUuid());
    EXPECT_TRUE(h.estimates->calls.empty());
}

TEST(OverviewViewModel, ForcedRefreshDuringAnOutstandingEstimateDoesNothing)
{
    Harness h;
    h.vm()->refreshJunk(h.app.get(), true, QUuid::createUuid());
    ASSERT_EQ(h.estimates->calls.size(), 1u);
    h.events.clear();
    // An hour puts the age far beyond the window, so only the outstanding estimate can hold back
    // the next call.
    h.clock.advance(3600);
    h.vm()->refreshJunk(h.app.get(), true, QUuid::createUuid());
    h.vm()->refresh(h.app.get());  // refresh is the one way out of a stuck estimate
    // One call from the first request and one from refresh(). The forced request in between added
    // neither a call nor a start event.
    EXPECT_EQ(h.estimates->calls.size(), 2u);
    EXPECT_EQ(h.events.count("overview_refresh_started"), 1);
}

TEST(OverviewViewModel, AnEstimateThatNeverReturnsLeavesTheFigureUnknown)
{
    Harness h;
    h.vm()->refreshJunk(h.app.get(), false, QUuid::createUuid());
    h.settle();
    // The tries come at 120, 240, 360, 480 and 600 s, all forced and all past the window, and each
    // is turned away because the first estimate is still open.
    for (int i = 0; i < 5; ++i) {
        h.clock.advance(120);
        h.vm()->refreshJunk(h.app.get(), true, QUuid::createUuid());
    }
    EXPECT_EQ(h.estimates->calls.size(), 1u);
    EXPECT_FALSE(h.vm()->junkBytes());
    EXPECT_TRUE(h.vm()->junkRefreshInProgress());
    // A total from elsewhere still ends the wait.
    h.vm()->applyDefaultCleanableBytes(900, QStringLiteral("smart_scan"));
    EXPECT_EQ(h.vm()->junkBytes(), 900);
}

TEST(OverviewViewModel, AdoptedTotalsAreClampedAtZeroAndLogged)
{
    Harness h;
    struct Case {
        qint64 total;
        qint64 shown;
    };
    // The last total does not fit in 32 bits, so it checks that the figure and its logged text
    // keep the full 64-bit value.
    for (const Case c : {Case{-5, 0}, Case{0, 0}, Case{1, 1}, Case{123456789012, 123456789012}}) {
        // Cleared in each round, so that exactly one update event belongs to the total being
        // tried.
        h.events.clear();
        h.vm()->applyDefaultCleanableBytes(c.total, QStringLiteral("smart_clean"));
        EXPECT_EQ(h.vm()->junkBytes(), c.shown);
        const auto logged = h.events.named("overview_junk_cache_updated");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].level, DiagnosticLevel::Debug);
        EXPECT_EQ(logged[0].category, DiagnosticCategory::Scan);
        // The log carries the clamped figure: a total of -5 is logged as 0.
        EXPECT_EQ(logged[0].metadata.at("bytes"), QString::number(c.shown));
        EXPECT_EQ(logged[0].metadata.at("source"), QStringLiteral("smart_clean"));
    }
}

TEST(OverviewViewModel, AnAdoptedTotalCancelsTheRunningEstimate)
{
    Harness h;
    h.vm()->refreshJunk(h.app.get(), true, QUuid::createUuid());
    h.vm()->applyDefaultCleanableBytes(500, QStringLiteral("menu_bar"));
    EXPECT_FALSE(h.vm()->junkRefreshInProgress());
    // The cancelled estimate still delivers its result, which must neither replace the 500 nor log
    // a completion.
    h.estimates->finish(0, 99999);
    h.settle();
    EXPECT_EQ(h.vm()->junkBytes(), 500);
    EXPECT_EQ(h.events.count("overview_junk_estimate_completed"), 0);
    // The adopted total restarts the 60 s window.
    h.clock.advance(59);
    h.app->go(Screen::overview);
    // At 59 s the adopted total still counts as fresh, so the single call is the one made before
    // it was adopted.
    EXPECT_EQ(h.estimates->calls.size(), 1u);
}

TEST(OverviewViewModel, RecentSmartScanTotalIsAdoptedInsteadOfEstimating)
{
    Harness h;
    // Asking for the model makes the app create it through the harness's factory. Without this
    // call h.smartScan stays null and there is no total to adopt.
    h.app->smartScanVM();
    ASSERT_NE(h.smartScan, nullptr);
    // A negative total shows that this route clamps at zero too.
    h.smartScan->total = -5;
    // Even a forced refresh takes the ready total, so no estimate is requested and nothing is left
    // in progress.
    h.vm()->refreshJunk(h.app.get(), true, QUuid::createUuid());
    EXPECT_TRUE(h.estimates->calls.empty());
    EXPECT_EQ(h.vm()->junkBytes(), 0);
    EXPECT_FALSE(h.vm()->junkRefreshInProgress());
    const auto logged = h.events.named("overview_junk_cache_updated");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].metadata.at("source"), QStringLiteral("smart_scan"));
    EXPECT_EQ(logged[0].metadata.at("bytes"), QStringLiteral("0"));
}

TEST(OverviewViewModel, EstimateCancelledByRefreshIsDroppedSilently)
{
    Harness h;
    const QUuid first = QUuid::createUuid();
    h.vm()->refreshJunk(h.app.get(), true, first);
    // refresh() clears the in-progress flag and starts a second, forced estimate.
    h.vm()->refresh(h.app.get());
    ASSERT_EQ(h.estimates->calls.size(), 2u);
    EXPECT_TRUE(h.estimates->calls[1].force);
    h.estimates->finish(0, 111);  // the first task was cancelled by refresh(): ignored silently
    h.estimates->finish(1, 222);
    h.settle();
    EXPECT_EQ(h.vm()->junkBytes(), 222);
    // The figure alone would not show that 111 was dropped, since 222 could have overwritten it. A
    // single completion event does.
    EXPECT_EQ(h.events.count("overview_junk_estimate_completed"), 1);
}

TEST(OverviewViewModel, RefreshClearsFiguresAtOnce)
{
    Harness h;
    h.vm()->loadIfNeeded(h.app.get());
    h.estimates->finish(0, 42);
    h.settle();
    ASSERT_EQ(h.vm()->installedApps(), 7);
    // The spies are attached after the first load has settled, so they record only what refresh()
    // changes.
    QSignalSpy junk(h.vm(), &OverviewViewModel::junkBytesChanged);
    QSignalSpy apps(h.vm(), &OverviewViewModel::installedAppsChanged);
    h.vm()->refresh(h.app.get());
    EXPECT_FALSE(h.vm()->junkBytes());
    // Read before the event loop runs, so a new count that has already finished on the pool cannot
    // have been stored yet.
    EXPECT_FALSE(h.vm()->installedApps());
    EXPECT_TRUE(h.vm()->disk()) << "the disk figures stay until the reload replaces them";
    // A lower bound, because the reload may announce further changes after the clearing.
    EXPECT_GE(junk.count(), 1);
    EXPECT_GE(apps.count(), 1);
    EXPECT_TRUE(h.vm()->lastLoad());
}

TEST(OverviewViewModel, AnOlderAppCountIsLoggedButNotStored)
{
    Harness h;
    // Starts with no permits, so the first count blocks until the test releases it.
    QSemaphore gate;
    std::atomic<int> calls{0};
    AppStateServices s;
    s.record = h.events.recorder();
    s.overview.now = h.clock.function();
    s.overview.record = h.events.recorder();
    // Each call takes its number from the atomic counter, so the first returns 3 and the second 9,
    // whichever of them finishes first.
    s.overview.countInstalledApps = [&] {
        const int n = ++calls;
        // The wait ends after ten seconds, so a test that stops early cannot block the pool for
        // good.
        if (n == 1)
            gate.tryAcquire(1, 10000);  // the first count is slow
        return n == 1 ? 3 : 9;
    };
    // A second app, separate from the harness's own, which lends only its clock and log. It is
    // declared after the gate and the counter that its callback captures, so it is destroyed
    // before them.
    AppState app(s);
    OverviewViewModel* vm = app.overviewVM();
    vm->loadIfNeeded(&app);
    // Waits until the first count has really started. Otherwise the second load's task could take
    // number 1 and the two roles would be swapped.
    QTRY_COMPARE(calls.load(), 1);
    h.clock.advance(601);
    vm->loadIfNeeded(&app);
    // The first count finishes only now, after the second load replaced its id.
    gate.release();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(vm->installedApps(), 9);
    // Both counts log their completion, but only the one whose load id is still current is stored.
    EXPECT_EQ(h.events.count("overview_installed_apps_count_completed"), 2);
}

// Going back to the overview shows the screen again, which asks for a load: within 600 s of the
// last one that appearance changes nothing, not even the installed-app count (an app uninstalled
// meanwhile is still counted); after 600 s the load counts again.
TEST(OverviewViewModel, ComingBackWithinSixHundredSecondsLeavesTheAppCount)
{
    Harness h;
    // Follows the order of a real appearance: the navigation with its unforced junk refresh, then
    // the screen's own request to load.
    auto appear = [&] {
        h.app->go(Screen::overview);
        h.vm()->loadIfNeeded(h.app.get());  // what the overview screen does as it is shown
        h.settle();
    };
    appear();
    ASSERT_EQ(h.vm()->installedApps(), 7);
    h.app->go(Screen::uninstall);
    h.appCount = 6;
    // 20 s is inside both the 60 s junk window and the 600 s load window.
    h.clock.advance(20);
    QSignalSpy apps(h.vm(), &OverviewViewModel::installedAppsChanged);
    appear();
    EXPECT_EQ(h.vm()->installedApps(), 7);
    EXPECT_EQ(apps.count(), 0);
    EXPECT_EQ(h.events.count("overview_installed_apps_count_completed"), 1);
    EXPECT_EQ(h.estimates->calls.size(), 1u) << "the junk figure keeps its own 60 s window";

    h.app->go(Screen::uninstall);
    h.clock.advance(581);  // 601 s after the load
    appear();
    EXPECT_EQ(h.vm()->installedApps(), 6);
    // One change, straight from 7 to 6: a load past the window keeps the old count until the new
    // one arrives, whereas refresh() clears it at once.
    EXPECT_EQ(apps.count(), 1);
    EXPECT_EQ(h.events.count("overview_installed_apps_count_completed"), 2);
}

TEST(OverviewViewModel, UnreadableVolumeIsReportedAndNothingElseChanges)
{
    Harness h;
    // The disk callback reads this flag at each call, so it can be set after the app has been
    // built.
    h.diskReadable = false;
    h.vm()->refreshJunk(h.app.get(), false, QUuid::createUuid());
    EXPECT_FALSE(h.vm()->disk());
    EXPECT_TRUE(h.vm()->diskValue().isNull());
    const auto started = h.events.named("overview_refresh_started");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].metadata.at("disk_info_available"), QStringLiteral("false"));
    EXPECT_EQ(started[0].metadata.at("authorized_scope"), QStringLiteral("false"));
    // A missing disk figure does not hold back the estimate, which is requested all the same.
    EXPECT_EQ(h.estimates->calls.size(), 1u);
}

TEST(OverviewViewModel, AuthorizedEditionsEstimateTheAuthorizedScope)
{
    auto caps = DistributionCapabilities::direct();
    // This one flag selects both the scope passed to the estimate and the value logged as
    // authorized_scope.
    caps.requiresAuthorizedScanFolders = true;
    Harness h(caps);
    h.vm()->refreshJunk(h.app.get(), false, QUuid::createUuid());
    ASSERT_EQ(h.estimates->calls.size(), 1u);
    EXPECT_EQ(h.estimates->calls[0].scope, JunkEstimateScope::authorizedShallow);
    EXPECT_EQ(h.events.named("overview_refresh_started").at(0).metadata.at("authorized_scope"), QStringLiteral("true"));
}

TEST(OverviewViewModel, WithoutAnEstimateSourceTheFigureStaysUnknown)
{
    Harness h(DistributionCapabilities::direct(), false);
    h.vm()->loadIfNeeded(h.app.get());
    EXPECT_FALSE(h.vm()->junkBytes());
    // With no source to wait for, the refresh must not stay in progress.
    EXPECT_FALSE(h.vm()->junkRefreshInProgress());
    h.vm()->applyDefaultCleanableBytes(77, QStringLiteral("menu_bar"));
    EXPECT_EQ(h.vm()->junkBytes(), 77);
}

TEST(OverviewViewModel, ModelGoneBeforeTheEstimateEndsTakesNothing)
{
    Harness h;
    h.vm()->refreshJunk(h.app.get(), true, QUuid::createUuid());
    h.app.reset();  // the model goes with its app state
    // Delivers the result after the model is gone. The harness still owns the log, so the check
    // below can tell that nothing was recorded.
    h.estimates->finish(0, 5);
    h.settle();
    EXPECT_EQ(h.events.count("overview_junk_estimate_completed"), 0);
}

// As in the program at quit: the model goes with its app state while the shared estimate is
// still measuring on its own thread, and the estimate ends afterwards, its figure still served
// to whoever asks next.
TEST(OverviewViewModel, ModelGoneWhileTheSharedEstimateMeasuresTakesNothingWhenItEnds)
{
    // One semaphore tells the test that measuring has begun, and the other holds the measurement
    // until the app state is gone.
    QSemaphore measuring;
    QSemaphore release;
    auto estimates = std::make_shared<CoordinatedJunkEstimates>(CoordinatedJunkEstimates::RootsProvider{},
                                                                [&](JunkEstimateScope) -> std::int64_t {
                                                                    measuring.release();
                                                                    release.acquire();
                                                                    return 4096;
                                                                });
    EventLog events;
    AppStateServices s;
    s.record = events.recorder();
    s.junkEstimates = estimates;
    s.overview.record = events.recorder();
    s.overview.readDisk = [] { return std::optional<DiskInfo>(DiskInfo{QStringLiteral("Data"), 1000, 500}); };
    s.overview.countInstalledApps = [] { return 0; };
    auto app = std::make_unique<AppState>(s);
    app->overviewVM()->refreshJunk(app.get(), true, QUuid::createUuid());
    // Without this wait the app could be destroyed before the measurement starts, and the case
    // under test would not arise.
    ASSERT_TRUE(measuring.tryAcquire(1, 60000)) << "the estimate never started";
    app.reset();
    release.release();
    // Only one permit was released, so a second measurement would block here for good. Getting
    // 4096 shows that this request was answered by the first one.
    EXPECT_EQ(estimates->estimateDefaultCleanable(JunkEstimateScope::fullDisk, false).result(), 4096);
    estimates.reset();  // waits for the estimate's thread, whose last step is the model's call
    QThreadPool::globalInstance()->waitForDone();
    // Runs anything the estimate queued for the main thread, so a late completion would be logged
    // before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(events.count("overview_junk_estimate_completed"), 0);
}

TEST(OverviewViewModel, DefaultSourcesAreTheStartUpVolumeAndTheApplicationFolders)
{
    EventLog events;
    AppStateServices s;
    s.record = events.recorder();
    // The disk reader and the app counter are left unset, so the model falls back on its own
    // sources.
    s.overview.record = events.recorder();
    AppState app(s);
    TestHome home;
    // The folders must exist before the load, because the count starts with it.
    home.mkdir(QStringLiteral("Applications/Notes.app"));
    home.mkdir(QStringLiteral("Applications/.Hidden.app"));
    app.overviewVM()->loadIfNeeded(&app);
    ASSERT_TRUE(app.overviewVM()->disk()) << "the root volume is readable";
    EXPECT_GT(app.overviewVM()->disk()->totalBytes, 0);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    ASSERT_TRUE(app.overviewVM()->installedApps());
    // A lower bound, since applications installed on the machine may be counted besides the one
    // made here.
    EXPECT_GE(*app.overviewVM()->installedApps(), 1);
}
