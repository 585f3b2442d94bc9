// The system data view model over scans it can hold back, a fixed clock, a settings file and an
// activity history of its own: freshness, runs replacing and cancelling each other, the day's
// snapshot, trends and the overview's summary, the custom baseline, the cleanup with its
// refusal, record and event, and the authorized-folders edition.
#include "features/systemdata/SystemDataCleaner.h"
#include "features/systemdata/SystemDataSnapshotStore.h"
#include "features/systemdata/SystemDataViewModel.h"
#include "features/systemdata/SystemDataWiring.h"

#include "QueuedCalls.h"
#include "ScopedLanguage.h"
#include "TestHome.h"
#include "QtPrinters.h"
#include "core/ActivityStore.h"
#include "platform/UserDefaults.h"
#include "services/LocalizationManager.h"
#include "services/LogText.h"
#include "shell/AppState.h"
#include "shell/ShellFormat.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace hl;
using C = SystemDataCategory;
namespace Store = hl::SystemDataSnapshotStore;

namespace {

// One item whose allocated and logical sizes are equal, so a test that needs the two to differ has
// to change one afterwards, as the photos row does.
SystemDataGroup group(C category, std::int64_t bytes)
{
    SystemDataGroup g;
    g.category = category;
    g.allocatedSize = bytes;
    g.logicalSize = bytes;
    g.itemCount = 1;
    return g;
}

// Scans the test lets finish, each answering the groups it is given for its run.
struct Scans {
    // Guards the gate, the counters and scopeLimited, which the scan workers and the test thread
    // share. The groups function is called outside it, so tests set that before they start the run
    // that will use it.
    std::mutex mutex;
    std::condition_variable cv;
    bool open = true;
    int started = 0;
    int cancelledRuns = 0;
    // Gets the number of the run, counted from 0 in the order the runs started, so a test can tell
    // by the published groups which run they came from.
    std::function<QList<SystemDataGroup>(int run)> groups = [](int) { return QList<SystemDataGroup>{}; };
    QList<bool> scopeLimited;

    // Shuts the gate for runs that reach it from now on. A run that has already passed it goes on
    // to its answer.
    void close()
    {
        std::lock_guard lock(mutex);
        open = false;
    }
    // Opens the gate and wakes every waiting run at once. It stays open, so later runs pass
    // without waiting until the next close().
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
    // Takes the lock because a worker may be raising the count at this moment. Tests poll it to
    // learn that a run really began before they cancel or replace it.
    int startedCount()
    {
        std::lock_guard lock(mutex);
        return started;
    }
};

// The services made here capture this fixture by pointer, so it has to stay at one address for as
// long as its view model lives.
struct Fixture {
    test::TestHome home;
    QTemporaryDir dir;
    // Built from dir.path(), as is the activity store below, so dir has to stay declared before
    // both of them.
    platform::UserDefaults defaults{dir.path() + QStringLiteral("/prefs.plist")};
    ActivityStore activity{dir.path() + QStringLiteral("/activity.sqlite")};
    // The time the view model is told. It stands still until a test moves it, so two scans in a
    // row fall on the same day.
    QDateTime clock{QDate(2026, 3, 18), QTime(12, 0)};
    // Shared rather than held by value because its use count tells when the scan workers have let
    // go: runsEnded() and runsEndedUnheard() compare it with idleOwners.
    std::shared_ptr<Scans> scans = std::make_shared<Scans>();
    QSet<QString> running;
    QList<QVariant> summaries;
    QStringList events;
    QList<DiagnosticMetadata> metadata;
    bool authorizedEdition = false;
    bool hasUserFolder = false;
    bool libraryCovered = false;
    int libraryChoices = 0;
    bool chooseAnswer = false;
    // What cleaning answers when set, with no file touched. cleanOverride goes before it, and with
    // neither set the real cleaner works on the temporary home.
    std::optional<SystemDataCleanupResult> scriptedClean;
    SystemDataServices::Clean cleanOverride;
    QList<SystemDataCleanupTarget> cleaned;
    // Declared last so that it is destroyed first: its services still reach the settings, the
    // activity store and the lists above while it shuts down.
    std::unique_ptr<SystemDataViewModel> vm;

    Fixture() { make(); }

    // A second call stands for a restart: the new view model gets the same settings and history
    // but none of the old one's memory. The new one is built before the assignment destroys the
    // old one.
    void make()
    {
        SystemDataServices s;
        s.now = [this] { return clock; };
        s.defaults = &defaults;
        s.home = [this] { return home.path(); };
        s.protectedDataAccess = [] { return true; };
        s.requiresAuthorizedFolders = [this] { return authorizedEdition; };
        // The scan function holds its own copy of the pointer and does not capture the fixture.
        // That copy is the second of the two idle owners; another capture of scans in a service
        // would break the count.
        auto sc = scans;
        s.scan = [sc](const QList<SystemDataCandidate>&, bool scopeLimited, const SystemDataServices::CancelCheck& cancelled) {
            int run = 0;
            {
                std::unique_lock lock(sc->mutex);
                // The number is taken under the lock at the start, so run 0 is the one that began
                // first, even if a later run finishes before it.
                run = sc->started++;
                sc->scopeLimited << scopeLimited;
                // A cancel does not notify the condition variable, so the wait wakes every 10 ms
                // to ask again. Without the time limit a cancelled run behind a closed gate would
                // hang until release().
                while (!sc->open && !cancelled())
                    sc->cv.wait_for(lock, std::chrono::milliseconds(10));
                if (cancelled())
                    ++sc->cancelledRuns;
            }
            SystemDataScanResult r;
            // A cancelled run still answers with its full groups. It is therefore up to the view
            // model to drop them, and a test sees it at once if it does not.
            r.groups = sc->groups(run);
            r.scopeLimited = scopeLimited;
            // Stamped with the machine's time, not the fixture's clock, so a test about age has to
            // set the clock from lastScan().
            r.scannedAt = QDateTime::currentDateTime();
            return r;
        };
        s.clean = [this](const SystemDataCleanupTarget& target, const QString& h, const SystemDataServices::CancelCheck& c) {
            // Noted before any of the three ways to answer is chosen, so an empty list proves that
            // the view model did not ask for a cleanup at all.
            cleaned << target;
            if (cleanOverride)
                return cleanOverride(target, h, c);
            return scriptedClean ? *scriptedClean : SystemDataCleaner::clean(target, h, c);
        };
        s.withAuthorizedRoots = [this](const std::function<SystemDataScanResult(const QStringList&)>& body) {
            return body({home.path()});
        };
        s.authorizedRoots = [this] { return QStringList{home.path()}; };
        s.hasUserScanFolder = [this] { return hasUserFolder; };
        // The path is ignored: one flag answers for whatever folder is asked about.
        s.hasAccessCovering = [this](const QString&) { return libraryCovered; };
        s.contentScanRoots = [](const QStringList& roots) { return roots; };
        s.chooseUserLibraryFolder = [this] {
            // Counted before the answer is given, so a cancelled choice counts as well and a test
            // can tell "asked and cancelled" from "not asked".
            ++libraryChoices;
            return chooseAnswer;
        };
        s.runningBundleIDs = [this] { return running; };
        // Keeps every summary handed over, the invalid ones too. The last entry is what the
        // overview would be showing.
        s.setGrowthSummary = [this](const QVariant& v) { summaries << v; };
        s.addActivity = [this](ActivityType type, const QString& title, const QString& detail, const QString& status,
                               const QStringList& paths) { activity.add(type, title, detail, status, paths); };
        // Name and metadata are appended together, so an event's index in events is also the index
        // of its metadata. Level and category are not kept.
        s.record = [this](DiagnosticLevel, DiagnosticCategory, const QString& e, const DiagnosticMetadata& m) {
            events << e;
            metadata << m;
        };
        vm = std::make_unique<SystemDataViewModel>(std::move(s));
    }

    // Looks at the view model's state only. After a cancel it is idle at once while the cancelled
    // run may still be on its worker, so tests about late results call runsEnded() as well.
    void waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!vm->scanning() && !vm->cleaningTarget(), 10000); }
    // Every scan worker has ended (each holds a copy of the scan function, and with it of
    // `scans`, until after its last post), and what they posted has been taken.
    bool runsEnded() { return test::workersEnded(scans, idleOwners, vm.get()); }
    // The same without turning the event loop: their posts are still waiting.
    bool runsEndedUnheard()
    {
        // Plain sleeping delivers no queued calls on this thread, so a finished run's result stays
        // in the queue for the test to race with a cancel. Gives up with false after 20 seconds.
        for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); std::this_thread::sleep_for(std::chrono::milliseconds(2)))
            if (scans.use_count() == idleOwners)
                return true;
        return false;
    }
    // Who holds `scans` while no scan runs: this fixture and the view model's scan function.
    static constexpr long idleOwners = 2;
    // Needs the gate open, or the wait runs into its time limit. It calls rescan() and not
    // startIfNeeded(), so the age of the last scan plays no part.
    void scanNow()
    {
        vm->rescan();
        waitIdle();
    }
    // A developer data group that offers one cleanup. The view model accepts only a target that a
    // scan has offered, so tests that clean let a scan publish this group first.
    SystemDataGroup developer(std::int64_t bytes)
    {
        SystemDataGroup g = group(C::developerData, bytes);
        const QString url = home.file(QStringLiteral("Library/Developer/Xcode/DerivedData"));
        g.urls = {url};
        g.cleanupTargets = {SystemDataCleanupTarget{SystemDataCleanupKind::xcodeDerivedData, url}};
        return g;
    }
    // Has to match the kind and url that developer() offers: a target with another path is
    // ignored, even one inside the offered folder.
    SystemDataCleanupTarget derivedTarget() const
    {
        return {SystemDataCleanupKind::xcodeDerivedData, home.file(QStringLiteral("Library/Developer/Xcode/DerivedData"))};
    }
};

}  // namespace

TEST(SystemDataViewModel, RescansWhenShownOnlyOnceTheLastScanIsTenMinutesOld)
{
    Fixture f;
    f.vm->startIfNeeded();
    f.waitIdle();
    EXPECT_EQ(f.scans->startedCount(), 1);
    const QDateTime scanned = *f.vm->lastScan();
    // The age is measured from the view model's own scan time, so it is exact: 599 seconds is
    // still fresh, and 600 below is the first age that starts a new scan.
    f.clock = scanned.addSecs(599);
    f.vm->startIfNeeded();
    EXPECT_FALSE(f.vm->scanning());
    EXPECT_EQ(f.scans->startedCount(), 1);
    f.clock = scanned.addSecs(600);
    // With the gate shut the second run cannot finish, so scanning() holds still for the checks
    // until release().
    f.scans->close();
    f.vm->startIfNeeded();
    EXPECT_TRUE(f.vm->scanning());
    // While a scan runs, even an old result starts nothing more.
    f.clock = scanned.addSecs(5000);
    f.vm->startIfNeeded();
    f.scans->release();
    f.waitIdle();
    EXPECT_EQ(f.scans->startedCount(), 2);
}

TEST(SystemDataViewModel, TwoQuickRescansPublishOnlyTheSecond)
{
    Fixture f;
    // Run 0 would publish aiModels with 1000 bytes and run 1 mailData with 1001, so both the
    // category and the stored total show whose result was taken.
    f.scans->groups = [](int run) { return QList<SystemDataGroup>{group(run == 0 ? C::aiModels : C::mailData, 1000 + run)}; };
    f.scans->close();
    f.vm->rescan();
    // The first run has to be under way before it is replaced. Otherwise it could be dropped
    // before it started, and the count of two runs below would not be certain.
    QTRY_COMPARE(f.scans->startedCount(), 1);
    f.vm->rescan();
    f.scans->release();
    f.waitIdle();
    // Idle comes with the second result; the first run may end later. Waiting for both workers and
    // taking their posts gives a late first result its chance to do harm before the checks.
    ASSERT_TRUE(f.runsEnded());
    ASSERT_EQ(f.scans->startedCount(), 2);
    ASSERT_EQ(f.vm->groups().size(), 1);
    EXPECT_EQ(f.vm->groups()[0].category, C::mailData);
    EXPECT_EQ(Store::load(f.defaults).size(), 1);
    EXPECT_EQ(Store::load(f.defaults)[0].totals.value(QStringLiteral("mailData")), 1001);
}

// A rescan while the first scan still runs: the first run, cut short, ends with an empty answer
// of its own; the model stays busy with nothing published until the newer run answers.
TEST(SystemDataViewModel, ARescanDuringTheFirstScanStaysBusyUntilItsOwnResult)
{
    Fixture f;
    f.scans->groups = [](int run) {
        return run == 0 ? QList<SystemDataGroup>{} : QList<SystemDataGroup>{group(C::developerData, 15'800'000)};
    };
    f.scans->close();
    f.vm->startIfNeeded();
    QTRY_COMPARE(f.scans->startedCount(), 1);
    f.vm->rescan();
    // The second run is now held at the shut gate, so whatever the model publishes before
    // release() could only have come from the first.
    QTRY_COMPARE(f.scans->startedCount(), 2);
    // The first run has seen its cancel and answered; anything it posted has been taken.
    QTRY_VERIFY([&] {
        std::lock_guard lock(f.scans->mutex);
        return f.scans->cancelledRuns == 1;
    }());
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.vm->scanning());
    EXPECT_TRUE(f.vm->groups().isEmpty());
    // An empty group list alone would also fit a published empty answer. No scan time and no
    // stored snapshot show that the first run's answer was not taken.
    EXPECT_FALSE(f.vm->lastScan().has_value());
    EXPECT_TRUE(Store::load(f.defaults).isEmpty());
    f.scans->release();
    f.waitIdle();
    ASSERT_EQ(f.vm->groups().size(), 1);
    EXPECT_EQ(f.vm->totalDiskUsage(), 15'800'000);
    EXPECT_TRUE(f.vm->lastScan().has_value());
}

TEST(SystemDataViewModel, CancelKeepsWhatWasShownAndDropsTheRunsResult)
{
    Fixture f;
    // The runs answer 1000, 2000 and 3000 bytes in turn, so a size still at 1000 means that
    // neither of the two cancelled runs got through.
    f.scans->groups = [](int run) { return QList<SystemDataGroup>{group(C::aiModels, 1000 * (run + 1))}; };
    f.scanNow();
    const QDateTime first = *f.vm->lastScan();
    f.scans->close();
    f.vm->rescan();
    EXPECT_EQ(f.vm->groups()[0].allocatedSize, 1000);  // shown while the new scan runs
    f.vm->cancel();
    EXPECT_FALSE(f.vm->scanning());
    f.scans->release();
    // Turns the event loop until the cancelled worker is gone, so its result, if posted, has
    // already arrived when the old values are checked.
    ASSERT_TRUE(f.runsEnded());
    EXPECT_EQ(f.vm->groups()[0].allocatedSize, 1000);
    EXPECT_EQ(*f.vm->lastScan(), first);

    // A result already on its way when the cancel comes is dropped too.
    f.vm->rescan();
    // Without running the event loop: the run finishes and queues its result meanwhile (its
    // worker lets go of the scans after posting).
    ASSERT_TRUE(f.runsEndedUnheard());
    ASSERT_EQ(f.scans->startedCount(), 3);
    // The third run's 3000 bytes are finished and waiting in the queue here. Stopping the worker
    // can no longer help, so the model has to recognise the result as outdated when
    // processEvents() delivers it.
    f.vm->cancel();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.vm->groups()[0].allocatedSize, 1000);
}

TEST(SystemDataViewModel, FirstScanOfTheDayThenALaterOneFeedTheOverview)
{
    Fixture f;
    // The first scan becomes the day's starting point, and the second is measured against it:
    // 2,001,000,000 - 1,000,000 = 2,000,000,000, shown as "+2 GB" because the units are decimal.
    f.scans->groups = [](int run) { return QList<SystemDataGroup>{group(C::virtualMachines, run == 0 ? 1'000'000 : 2'001'000'000)}; };
    f.scanNow();
    ASSERT_EQ(f.summaries.size(), 1);
    EXPECT_FALSE(f.summaries.last().isValid());  // nothing to compare with yet
    EXPECT_FALSE(f.vm->trendBaselineDay());
    EXPECT_TRUE(f.vm->trends().isEmpty());
    f.scanNow();
    const QVariantMap summary = f.summaries.last().toMap();
    EXPECT_EQ(summary.value(QStringLiteral("totalDeltaBytes")).toLongLong(), 2'000'000'000);
    EXPECT_EQ(summary.value(QStringLiteral("leadingCategoryTitle")).toString(), QStringLiteral("Docker 与虚拟机"));
    // A daily snapshot is dated to the start of its day, so the baseline reads midnight although
    // the clock stands at noon.
    EXPECT_EQ(f.vm->trendBaselineDay(), QDateTime(f.clock.date(), QTime(0, 0)));
    ASSERT_EQ(f.vm->trends().size(), 1);
    EXPECT_EQ(SystemDataViewModel::deltaText(f.vm->trends()[0].deltaBytes, QStringLiteral("zh-Hans")), QStringLiteral("+2 GB"));
    // The overview's card words it from the same map.
    EXPECT_EQ(ShellFormat::growthValue(f.summaries.last(), QStringLiteral("zh-Hans")), QStringLiteral("+2 GB"));
}

TEST(SystemDataViewModel, OverviewSummaryStaysSevenDaysWhateverPeriodIsShown)
{
    Fixture f;
    // Each period is compared with the newest snapshot that is at least that old: 30 days finds
    // the 100 bytes of 40 days ago, 1000 - 100 = 900, and 7 days finds the 800 of 8 days ago, 1000
    // - 800 = 200.
    Store::record({group(C::aiModels, 100)}, f.clock.addDays(-40), f.defaults);
    Store::record({group(C::aiModels, 800)}, f.clock.addDays(-8), f.defaults);
    f.scans->groups = [](int) { return QList<SystemDataGroup>{group(C::aiModels, 1000)}; };
    f.vm->choosePeriod(30);
    f.scanNow();
    EXPECT_EQ(f.vm->trendDays(), 30);
    ASSERT_EQ(f.vm->trends().size(), 1);
    EXPECT_EQ(f.vm->trends()[0].deltaBytes, 900);  // against 40 days ago
    EXPECT_EQ(f.summaries.last().toMap().value(QStringLiteral("totalDeltaBytes")).toLongLong(), 200);  // 8 days ago
}

TEST(SystemDataViewModel, CustomBaselineSetAndCleared)
{
    Fixture f;
    // Younger than the 30 days chosen below, yet it still serves as the baseline because nothing
    // older is stored: the trend is 1000 - 100 = 900.
    Store::record({group(C::aiModels, 100)}, f.clock.addDays(-3), f.defaults);
    f.scans->groups = [](int) { return QList<SystemDataGroup>{group(C::aiModels, 1000)}; };
    f.vm->choosePeriod(30);
    f.scanNow();
    ASSERT_EQ(f.vm->trends().size(), 1);
    // Moves the clock off the full hour, so the check on trendBaselineDay() shows that a custom
    // baseline keeps its exact moment and is not cut to midnight like a daily one.
    f.clock = f.clock.addSecs(37);
    f.vm->setCurrentAsTrendBaseline();
    EXPECT_TRUE(f.vm->hasCustomTrendBaseline());
    EXPECT_TRUE(f.vm->usesCustomTrendBaseline());
    // The current groups are compared with themselves, so no category has changed. The overview
    // still gets a valid summary with a delta of 0, unlike the invalid one after a very first
    // scan.
    EXPECT_TRUE(f.vm->trends().isEmpty());
    EXPECT_EQ(f.vm->trendBaselineDay(), f.clock);
    const QVariantMap summary = f.summaries.last().toMap();
    EXPECT_EQ(summary.value(QStringLiteral("totalDeltaBytes")).toLongLong(), 0);
    EXPECT_TRUE(summary.value(QStringLiteral("usesCustomBaseline")).toBool());
    EXPECT_EQ(summary.value(QStringLiteral("baselineDay")).toDateTime(), f.clock);

    // A new view model finds it stored and uses it.
    f.make();
    EXPECT_TRUE(f.vm->hasCustomTrendBaseline());
    EXPECT_TRUE(f.vm->usesCustomTrendBaseline());
    // The baseline comes from the settings, but the groups do not: the new view model needs a scan
    // of its own before it has anything to compare.
    f.scanNow();
    f.vm->choosePeriod(30);
    // Picking a period only sets the custom baseline aside. It stays stored, so
    // chooseCustomBaseline() can return to it without a new one being set.
    EXPECT_FALSE(f.vm->usesCustomTrendBaseline());
    f.vm->chooseCustomBaseline();
    EXPECT_TRUE(f.vm->usesCustomTrendBaseline());
    f.vm->choosePeriod(30);
    // Cleared while a period is shown: the key leaves the settings, the 30 days stay chosen, and
    // the trend is again 900 against the snapshot of three days ago.
    f.vm->clearCustomTrendBaseline();
    EXPECT_FALSE(f.vm->hasCustomTrendBaseline());
    EXPECT_FALSE(f.defaults.contains(QString::fromLatin1(Store::customBaselineKey)));
    EXPECT_EQ(f.vm->trendDays(), 30);
    ASSERT_EQ(f.vm->trends().size(), 1);
    EXPECT_EQ(f.vm->trends()[0].deltaBytes, 900);
    EXPECT_FALSE(f.summaries.last().toMap().value(QStringLiteral("usesCustomBaseline")).toBool());
    // The custom button does nothing without a stored baseline.
    f.vm->chooseCustomBaseline();
    EXPECT_FALSE(f.vm->usesCustomTrendBaseline());
}

TEST(SystemDataViewModel, BaselineIsNotSetWithoutGroupsOrDuringAScan)
{
    Fixture f;
    f.scanNow();  // no groups
    f.vm->setCurrentAsTrendBaseline();
    EXPECT_FALSE(f.vm->hasCustomTrendBaseline());
    f.scans->groups = [](int) { return QList<SystemDataGroup>{group(C::aiModels, 1)}; };
    f.scanNow();
    f.scans->close();
    // The groups of the finished scan are still shown during this one, so it is the running scan,
    // and not a lack of groups, that refuses the baseline.
    f.vm->rescan();
    f.vm->setCurrentAsTrendBaseline();
    EXPECT_FALSE(f.vm->hasCustomTrendBaseline());
    EXPECT_FALSE(Store::customBaseline(f.defaults));
    f.scans->release();
    f.waitIdle();
}

TEST(SystemDataViewModel, CleaningTwoFoldersAndAHiddenFileWritesOneRecord)
{
    Fixture f;
    const QString root = f.home.file(QStringLiteral("Library/Developer/Xcode/DerivedData"));
    // The contents add up to 400000 + 100000 + 6148 = 506148 bytes. Items are counted as direct
    // children of the folder, so App-1, Lib-2 and .DS_Store make 3 however deep their files lie.
    f.home.write(QStringLiteral("Library/Developer/Xcode/DerivedData/App-1/Build/a.o"), QByteArray(400000, 'a'));
    f.home.write(QStringLiteral("Library/Developer/Xcode/DerivedData/Lib-2/b.o"), QByteArray(100000, 'b'));
    f.home.write(QStringLiteral("Library/Developer/Xcode/DerivedData/.DS_Store"), QByteArray(6148, 'd'));
    f.scans->groups = [&f](int) { return QList<SystemDataGroup>{f.developer(506148)}; };
    f.scanNow();
    f.vm->clean(f.derivedTarget());
    // Read before the event loop turns: clean() marks itself busy before it returns, and that is
    // what makes the rescan() on the next line a refused one.
    EXPECT_EQ(f.vm->cleaningTarget(), SystemDataCleanupKind::xcodeDerivedData);
    f.vm->rescan();  // refused while cleaning
    EXPECT_FALSE(f.vm->scanning());
    f.waitIdle();
    // Run 1 was scanNow(). Waiting for the count, and not just for idle, covers the moment between
    // the end of the cleanup and the start of its rescan.
    QTRY_COMPARE_WITH_TIMEOUT(f.scans->startedCount(), 2, 5000);  // the cleanup's own rescan
    f.waitIdle();

    // The folder itself has to survive; only its contents go, hidden entries included.
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_TRUE(QDir(root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    ASSERT_TRUE(f.vm->cleanupFeedback());
    const SystemDataCleanupResult result = f.vm->cleanupFeedback()->result;
    EXPECT_EQ(result.removedItemCount, 3);
    EXPECT_EQ(result.failedItemCount, 0);
    // Only a lower bound, as the space freed need not equal the length of the contents. The checks
    // further down therefore use the reported value and not a fixed number.
    EXPECT_GE(result.removedBytes, 506148);

    const std::vector<ActivityLog> records = f.activity.recent();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].type, QStringLiteral("清理"));
    EXPECT_EQ(records[0].title, QStringLiteral("清理 Xcode 构建缓存"));
    // The record holds a template and its arguments, not a finished sentence, so the expected text
    // is put together by the same LogText::make.
    EXPECT_EQ(records[0].detail, LogText::make(QStringLiteral("%@ 项 · 释放 %@"),
                                               {QStringLiteral("3"), ShellFormat::byteText(result.removedBytes, QStringLiteral("zh-Hans"))}));
    EXPECT_EQ(records[0].status, QStringLiteral("已完成"));
    EXPECT_EQ(records[0].pathList(), QStringList{QStringLiteral("~/Library/Developer/Xcode/DerivedData")});
    ASSERT_TRUE(f.events.contains(QStringLiteral("system_data_cleanup_completed")));
    const DiagnosticMetadata& m = f.metadata[f.events.indexOf(QStringLiteral("system_data_cleanup_completed"))];
    EXPECT_EQ(m.at(QStringLiteral("cleanup_kind")), QStringLiteral("xcodeDerivedData"));
    EXPECT_EQ(m.at(QStringLiteral("removed_count")), QStringLiteral("3"));
    EXPECT_EQ(m.at(QStringLiteral("failed_count")), QStringLiteral("0"));
    EXPECT_EQ(m.at(QStringLiteral("removed_bytes")), QString::number(result.removedBytes));
}

TEST(SystemDataViewModel, XcodeRunningRefusesAndTouchesNothing)
{
    Fixture f;
    f.home.write(QStringLiteral("Library/Developer/Xcode/DerivedData/App-1/a.o"), QByteArray(4000, 'a'));
    f.scans->groups = [&f](int) { return QList<SystemDataGroup>{f.developer(4096)}; };
    f.scanNow();
    // Another application is listed as well, so the check has to find Xcode among several running
    // ones.
    f.running = {QStringLiteral("com.example.other"), QStringLiteral("com.apple.dt.Xcode")};
    f.vm->clean(f.derivedTarget());
    EXPECT_FALSE(f.vm->cleaningTarget());
    ASSERT_TRUE(f.vm->cleanupFeedback());
    // The fields are bytes removed, items removed, items failed and the flag that the cleanup was
    // blocked or cut short. Here nothing was tried, so only the flag is set.
    EXPECT_EQ(f.vm->cleanupFeedback()->result, (SystemDataCleanupResult{0, 0, 0, true}));
    // Gone, the view model has ended every worker it started: had the refusal started one
    // anyway, its work would show below.
    f.vm.reset();
    EXPECT_TRUE(f.cleaned.isEmpty());
    EXPECT_TRUE(QFile::exists(f.home.file(QStringLiteral("Library/Developer/Xcode/DerivedData/App-1/a.o"))));
    EXPECT_TRUE(f.activity.recent().empty());
    EXPECT_FALSE(f.events.contains(QStringLiteral("system_data_cleanup_completed")));
    // Still the one scan from scanNow(): a refused cleanup changed nothing and so starts no
    // rescan.
    EXPECT_EQ(f.scans->startedCount(), 1);
}

TEST(SystemDataViewModel, PartialAndEmptyCleanupsAreRecordedAsTheyWent)
{
    // A record is written when at least one item went, and it reads as partial if items failed or
    // the flag is set. The two cases with nothing removed leave no record, yet they still send the
    // event and rescan.
    struct Case {
        const char* name;
        SystemDataCleanupResult result;
        std::optional<QString> status;  // none: no record
    } cases[] = {
        {"3 of 5", {3000, 3, 2, false}, QStringLiteral("部分完成")},
        // Stopped by the quit before its last item: what went is recorded, as cut short.
        {"2, then the quit", {2000, 2, 0, true}, QStringLiteral("部分完成")},
        {"all failed", {0, 0, 4, false}, std::nullopt},
        {"refused folder", {0, 0, 1, false}, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so history, events and run count start from zero and the
        // expected counts need no offset.
        Fixture f;
        f.scans->groups = [&f](int) { return QList<SystemDataGroup>{f.developer(4096)}; };
        f.scanNow();
        f.scriptedClean = c.result;
        f.vm->clean(f.derivedTarget());
        QTRY_COMPARE_WITH_TIMEOUT(f.scans->startedCount(), 2, 5000);
        f.waitIdle();
        const std::vector<ActivityLog> records = f.activity.recent();
        EXPECT_EQ(records.size(), c.status ? 1 : 0) << c.name;
        if (c.status && !records.empty()) {
            EXPECT_EQ(records[0].status, *c.status) << c.name;
        }
        EXPECT_EQ(f.events.count(QStringLiteral("system_data_cleanup_completed")), 1) << c.name;
    }
}

TEST(SystemDataViewModel, CleanupsNotOfferedOrDuringAScanAreIgnored)
{
    Fixture f;
    f.scans->groups = [&f](int) { return QList<SystemDataGroup>{f.developer(4096)}; };
    f.vm->clean(f.derivedTarget());  // before any scan offered it
    f.scanNow();
    // A folder inside the offered one. The target has to match exactly; lying below an offered
    // path is not enough.
    f.vm->clean({SystemDataCleanupKind::xcodeDerivedData, f.home.file(QStringLiteral("Library/Developer/Xcode/DerivedData/App-1"))});
    f.vm->clean(QStringLiteral("somethingElse"), f.derivedTarget().url);
    f.scans->close();
    f.vm->rescan();
    // This target was offered by the last finished scan, so only the scan now running can be the
    // reason it is ignored.
    f.vm->clean(f.derivedTarget());
    f.scans->release();
    f.waitIdle();
    EXPECT_TRUE(f.cleaned.isEmpty());
    // Ignored calls leave no message either, unlike the refusal while Xcode runs, which does set
    // feedback.
    EXPECT_FALSE(f.vm->cleanupFeedback());
}

// Quitting while a cleanup runs: it stops before its next item and what it removed is recorded.
TEST(SystemDataViewModel, AQuitDuringACleanupStillRecordsWhatWentAway)
{
    Fixture f;
    for (int i = 0; i < 40; ++i)
        f.home.write(QStringLiteral("Library/Developer/Xcode/DerivedData/P-%1/x.o").arg(i, 2, 10, QChar(u'0')), QByteArray(4000, 'x'));
    f.scans->groups = [&f](int) { return QList<SystemDataGroup>{f.developer(4096)}; };
    f.scanNow();
    // Written on the cleanup's worker and read by the test thread, hence atomic.
    std::atomic<bool> started{false};
    // The first child goes; before the second the cleanup waits for the quit.
    f.cleanOverride = [&](const SystemDataCleanupTarget& t, const QString& h, const SystemDataServices::CancelCheck& quitting) {
        int seen = 0;
        return SystemDataCleaner::clean(t, h, [&] {
            if (++seen == 1) {
                started = true;
                return false;
            }
            // From the third question on, the worker sleeps in 5 ms steps until the view model is
            // quitting, so the cleanup cannot run through all 40 folders before the reset below.
            if (seen >= 3)
                while (!quitting())
                    QThread::msleep(5);
            return quitting();
        });
    };
    f.vm->clean(f.derivedTarget());
    QTRY_VERIFY(started.load());
    // Destroying the view model has to end the worker and write its record before it returns,
    // because the history is read on the very next line with no event loop in between.
    f.vm.reset();
    const std::vector<ActivityLog> records = f.activity.recent();
    ASSERT_EQ(records.size(), 1);
    // The separator after "1" ends the argument, so a count such as 10 would not match. The freed
    // size that follows is left open.
    EXPECT_TRUE(records[0].detail.startsWith(QStringLiteral("%@ 项 · 释放 %@") + LogText::sep + QStringLiteral("1") + LogText::sep));
    // Of the 40 folders written above, one went: 40 - 1 = 39.
    EXPECT_EQ(QDir(f.derivedTarget().url).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 39);
    EXPECT_TRUE(f.events.contains(QStringLiteral("system_data_cleanup_completed")));
}

TEST(SystemDataViewModel, AuthorizedEditionWithoutAUsableFolderAsksFirst)
{
    Fixture f;
    f.authorizedEdition = true;
    // No user folder is there yet, so the request ends in a question to the user before any worker
    // starts. The empty store shows that no snapshot of nothing was recorded for the day.
    f.vm->rescan();
    EXPECT_TRUE(f.vm->needsAuthorization());
    EXPECT_FALSE(f.vm->scanning());
    EXPECT_FALSE(f.vm->lastScan());
    ASSERT_TRUE(f.runsEnded());  // none is running: none was started
    EXPECT_EQ(f.scans->startedCount(), 0);
    EXPECT_TRUE(Store::load(f.defaults).isEmpty());

    f.hasUserFolder = true;
    f.scans->groups = [](int) { return QList<SystemDataGroup>{group(C::authorizedFolders, 10)}; };
    f.vm->startIfNeeded();  // never scanned: tries again
    f.waitIdle();
    EXPECT_FALSE(f.vm->needsAuthorization());
    EXPECT_TRUE(f.vm->scopeLimited());
    EXPECT_EQ(f.vm->authorizedLocationCount(), 1);
    EXPECT_FALSE(f.vm->hasAppDataCoverage());
    // One entry, so there was one run in all, and that run was told that its scope is limited.
    EXPECT_EQ(f.scans->scopeLimited, QList<bool>{true});

    // ~/Library not covered: the chooser asks; cancelled, nothing happens.
    f.vm->authorizeMoreAppDataAndScan();
    EXPECT_EQ(f.libraryChoices, 1);
    EXPECT_FALSE(f.vm->scanning());
    f.libraryCovered = true;
    // With the library covered there is nothing to ask: the count of choices stays at 1 and the
    // scan starts straight away.
    f.vm->authorizeMoreAppDataAndScan();
    EXPECT_EQ(f.libraryChoices, 1);
    EXPECT_TRUE(f.vm->scanning());
    f.waitIdle();
    EXPECT_TRUE(f.vm->hasAppDataCoverage());
}

TEST(SystemDataViewModel, CleanupMessages)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    // The flag decides first, then failures with nothing removed, then failures beside removals,
    // and success last. The size appears only in the success text, where 1,500,000 bytes read as
    // 1.5 MB.
    struct Case {
        SystemDataCleanupResult result;
        const char* text;
    } cases[] = {
        {{0, 0, 0, true}, "请先退出 Xcode，再清理构建缓存。"},
        {{0, 0, 1, false}, "未能清理构建缓存，请确认目录仍可访问后重试。"},
        {{3000, 3, 2, false}, "已清理 3 项，另有 2 项未能删除。"},
        {{1'500'000, 2, 0, false}, "已清理 2 项构建缓存，释放 1.5 MB。"},
        // An empty folder emptied is no failure.
        {{0, 0, 0, false}, "已清理 0 项构建缓存，释放 0 KB。"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemDataViewModel::cleanupMessage(c.result, QStringLiteral("zh-Hans")), QString::fromUtf8(c.text)) << c.text;
    // The sign is U+2212, the true minus, and not the keyboard hyphen, so the two would not
    // compare equal. Zero on the next line takes a plus.
    EXPECT_EQ(SystemDataViewModel::deltaText(-1'500'000, QStringLiteral("zh-Hans")), QStringLiteral("\u22121.5 MB"));
    EXPECT_EQ(SystemDataViewModel::deltaText(0, QStringLiteral("zh-Hans")), QStringLiteral("+0 KB"));
}

// The cleanup's counts and each row's share are written as the interface language writes
// numbers, whatever the process locale: never "1.234" in an English interface, nor "75.0%" in a
// French one beside "1,5 MB".
TEST(SystemDataViewModel, CountsAndSharesTakeTheInterfaceLanguagesNumbers)
{
    // Both counts are above 999 so that a grouping mark is needed: French uses the narrow no-break
    // space U+202F and Russian the no-break space U+00A0. The share is 3000 of 3000 + 1000, that
    // is 75%.
    struct Case {
        const char* code;
        const char* removed;
        const char* failed;
        const char* share;
    } cases[] = {
        {"fr", "1\u202F234", "1\u202F001", "75,0%"},
        {"de", "1.234", "1.001", "75,0%"},
        {"ru", "1\u00A0234", "1\u00A0001", "75,0%"},
        {"en", "1,234", "1,001", "75.0%"},
        {"zh-Hans", "1,234", "1,001", "75.0%"},
    };
    Fixture f;
    f.scans->groups = [&f](int) { return QList<SystemDataGroup>{f.developer(3000), group(C::photosLibrary, 1000)}; };
    f.scanNow();
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    // A default-made QLocale is a copy of the process default at this moment. It is put back at
    // the end because other tests run in the same process; the loop uses only EXPECT checks, so a
    // failed one does not skip that.
    const QLocale saved;
    for (const char* process : {"C", "de_DE", "en_US"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(process)));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.code) + " in a process of locale " + process);
            const QString code = QString::fromLatin1(c.code);
            // groupList() takes no language and reads the current one, while cleanupMessage() is
            // handed its code. Both have to be set for the two to agree.
            language.set(code);
            const QString removed = QString::fromUtf8(c.removed);
            const QString partly = SystemDataViewModel::cleanupMessage({1'500'000, 1234, 1001, false}, code);
            EXPECT_TRUE(partly.contains(removed) && partly.contains(QString::fromUtf8(c.failed))) << partly.toStdString();
            const QString cleaned = SystemDataViewModel::cleanupMessage({1'500'000, 1234, 0, false}, code);
            EXPECT_TRUE(cleaned.contains(removed)) << cleaned.toStdString();
            EXPECT_EQ(f.vm->groupList().value(0).toMap().value(QStringLiteral("shareText")).toString(),
                      QString::fromUtf8(c.share));
        }
    }
    QLocale::setDefault(saved);
}

TEST(SystemDataViewModel, RowsCarrySharesAndTheirCleanup)
{
    Fixture f;
    // Three kinds of row: one with a cleanup, one whose two sizes differ, and one whose size is
    // unknown. The last is left out of the total, so the shares are 3000 and 1000 of 4000, or 75%
    // and 25%.
    f.scans->groups = [&f](int) {
        SystemDataGroup snapshots;
        snapshots.category = C::localSnapshots;
        snapshots.sizeAvailable = false;
        snapshots.itemCount = 2;
        SystemDataGroup photos = group(C::photosLibrary, 1000);
        // Less than the 1000 bytes allocated. This difference is what turns on the size
        // comparison, which the developer row with equal sizes does not show.
        photos.logicalSize = 700;
        return QList<SystemDataGroup>{f.developer(3000), photos, snapshots};
    };
    f.scanNow();
    f.vm->toggle(QStringLiteral("developerData"));
    const QVariantList rows = f.vm->groupList();
    ASSERT_EQ(rows.size(), 3);
    const QVariantMap dev = rows[0].toMap();
    EXPECT_EQ(dev.value(QStringLiteral("shareText")).toString(), QStringLiteral("75.0%"));
    EXPECT_TRUE(dev.value(QStringLiteral("expanded")).toBool());
    EXPECT_FALSE(dev.value(QStringLiteral("showsSizeComparison")).toBool());
    const QVariantMap location = dev.value(QStringLiteral("locations")).toList().first().toMap();
    EXPECT_EQ(location.value(QStringLiteral("display")).toString(), QStringLiteral("~/Library/Developer/Xcode/DerivedData"));
    EXPECT_EQ(location.value(QStringLiteral("cleanupKind")).toString(), QStringLiteral("xcodeDerivedData"));
    const QVariantMap photos = rows[1].toMap();
    EXPECT_EQ(photos.value(QStringLiteral("shareText")).toString(), QStringLiteral("25.0%"));
    EXPECT_TRUE(photos.value(QStringLiteral("showsSizeComparison")).toBool());
    EXPECT_EQ(photos.value(QStringLiteral("managingAppBundleID")).toString(), QStringLiteral("com.apple.Photos"));
    const QVariantMap snapshots = rows[2].toMap();
    EXPECT_FALSE(snapshots.value(QStringLiteral("sizeAvailable")).toBool());
    // An unknown size gives no share text at all, not "0.0%", which would claim that the snapshots
    // take no space.
    EXPECT_EQ(snapshots.value(QStringLiteral("shareText")).toString(), QString());
    EXPECT_EQ(f.vm->totalDiskUsage(), 4000);
    // The overload by category closes the row that the overload by name opened, so both have to
    // work on the same set.
    f.vm->toggle(C::developerData);
    EXPECT_TRUE(f.vm->expanded().empty());
}

// The app state's card follows the view model: read at start from the store, written after scans.
TEST(SystemDataViewModel, TheOverviewCardFollowsTheViewModel)
{
    // The category's title is read in the interface's language, whatever the machine's is.
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    Fixture f;
    // The only snapshot at first, so there is no growth to show when the app state starts. It
    // becomes the baseline once the scan below records a second one.
    Store::record({group(C::developerData, 3'000'000)}, f.clock.addDays(-2), f.defaults);
    AppStateServices services;
    services.readSystemDataGrowthSummary = [&f] {
        return Store::summaryMap(Store::latestGrowthSummary(7, true, f.clock, f.defaults));
    };
    // The view model made here shares the fixture's settings and clock with the reader above, so
    // what its scan records is what the app state's summary is worked out from.
    services.viewModels[std::size_t(ViewModelSlot::systemData)] = [&f]() -> QObject* {
        SystemDataServices s;
        s.now = [&f] { return f.clock; };
        s.defaults = &f.defaults;
        s.home = [&f] { return f.home.path(); };
        s.scan = [](const QList<SystemDataCandidate>&, bool, const SystemDataServices::CancelCheck&) {
            SystemDataScanResult r;
            r.groups = {group(C::developerData, 1'500'000)};
            r.scannedAt = QDateTime::currentDateTime();
            return r;
        };
        return new SystemDataViewModel(std::move(s));
    };
    AppState app(std::move(services));
    EXPECT_EQ(app.systemDataGrowthSummary().toMap().value(QStringLiteral("totalDeltaBytes")).toLongLong(), 0);
    auto* vm = qobject_cast<SystemDataViewModel*>(app.systemDataVM());
    ASSERT_TRUE(vm);
    vm->rescan();
    QTRY_VERIFY(!vm->scanning());
    const QVariant summary = app.systemDataGrowthSummary();
    // 1,500,000 now against 3,000,000 two days ago: the data shrank, so the delta is negative and
    // the card shows a true minus sign.
    EXPECT_EQ(summary.toMap().value(QStringLiteral("totalDeltaBytes")).toLongLong(), -1'500'000);
    EXPECT_EQ(ShellFormat::growthValue(summary, QStringLiteral("zh-Hans")), QStringLiteral("\u22121.5 MB"));
    EXPECT_EQ(ShellFormat::growthColor(summary), QColor(QStringLiteral("#1F8A5B")));
    EXPECT_TRUE(ShellFormat::growthSubtitle(summary, QStringLiteral("zh-Hans")).contains(QStringLiteral("Xcode 与开发数据")));
}

// The managing application is found by its bundle identifier among the installed ones.
TEST(SystemDataViewModel, ManagingApplicationFoundByBundleIdentifier)
{
    test::TestHome home;
    // Writes a bundle that consists of nothing but its Info.plist, the one place the identifier is
    // given.
    auto app = [&](const QString& folder, const QString& name, const QString& id) {
        home.write(folder + u'/' + name + QStringLiteral("/Contents/Info.plist"),
                   QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                  "<key>CFBundleIdentifier</key><string>%1</string></dict></plist>\n")
                       .arg(id)
                       .toUtf8());
    };
    app(QStringLiteral("System"), QStringLiteral("Photos.app"), QStringLiteral("com.apple.Photos"));
    app(QStringLiteral("Apps"), QStringLiteral("Messages.app"), QStringLiteral("com.apple.MobileSMS"));
    // Carries the same identifier as Photos.app and lies in the folder searched first, so the
    // lookup has to pass over hidden bundles to reach the one in System.
    app(QStringLiteral("Apps"), QStringLiteral(".Hidden.app"), QStringLiteral("com.apple.Photos"));
    home.write(QStringLiteral("Apps/NotAnApp.app"), "a file, not a bundle");
    // The missing folder stands between the two real ones: the search has to go on past it, or
    // Photos.app would not be found.
    const QStringList folders{home.file(QStringLiteral("Apps")), home.file(QStringLiteral("missing")),
                              home.file(QStringLiteral("System"))};
    EXPECT_EQ(applicationWithBundleID(QStringLiteral("com.apple.Photos"), folders), home.file(QStringLiteral("System/Photos.app")));
    EXPECT_EQ(applicationWithBundleID(QStringLiteral("com.apple.MobileSMS"), folders), home.file(QStringLiteral("Apps/Messages.app")));
    EXPECT_EQ(applicationWithBundleID(QStringLiteral("com.example.none"), folders), QString());
}
