// The uninstaller's view model over a stand-in engine: when the list reloads, which detail
// lands, how files are split for an uninstall, what an uninstall records and leaves behind.
#include "QueuedCalls.h"
#include "UninstallerFixture.h"

#include "services/LogText.h"

#include <QSignalSpy>

using namespace hl;
using hl::test::FakeUninstallEngine;

namespace {

// Recorded titles and details are expected as the template followed by its raw arguments, each
// after one separator. "%@ … %@" with 2 and 1 is therefore compared as template, sep, 2, sep, 1,
// and not as the finished sentence.
const QString sep(LogText::sep);

// The engine is declared before the view model because the view model is built from its services
// and has to be destroyed first. Tests set up applications, files and holds on the engine before
// they call make() or load().
struct Loaded {
    FakeUninstallEngine engine;
    std::unique_ptr<UninstallerViewModel> vm;

    ~Loaded()
    {
        // Held runs are let go before the view model is destroyed, so a test that leaves early
        // through a failed ASSERT does not tear it down with work still held.
        engine.releaseAll();
        vm.reset();
    }
    void make() { vm = std::make_unique<UninstallerViewModel>(engine.services()); }
    // Starts the view model and waits until list and detail have settled. A failed ASSERT in here
    // returns from load() only; the calling test body goes on.
    void load()
    {
        if (!vm)
            make();
        vm->startIfNeeded();
        ASSERT_TRUE(test::settled(*vm));
    }
};

// An application with two automatic files (bundle and cache), one user-data folder and one
// shared item.
struct Tool {
    InstalledAppInfo app = test::appAt(QStringLiteral("/Applications/Tool.app"), QStringLiteral("com.example.tool"));
    // Tests address these files by index: 0 bundle, 1 cache, 2 user data, 3 shared. Several call
    // removeLast() to drop the shared item, so it has to stay last.
    QList<AssociatedFile> files{
        test::bundleOf(app, 1'000'000),
        test::fileOf(QStringLiteral("/home/u/Library/Caches/com.example.tool"), QStringLiteral("缓存文件"), 500'000,
                     ResidualRemovalDisposition::automatic),
        test::fileOf(QStringLiteral("/home/u/Library/Application Support/Tool"), QStringLiteral("用户数据"), 300,
                     ResidualRemovalDisposition::askForUserData),
        test::fileOf(QStringLiteral("/home/u/Library/Group Containers/group.example"), QStringLiteral("共享数据"), 7,
                     ResidualRemovalDisposition::keep),
    };
};

}  // namespace

TEST(UninstallerViewModel, ReloadsAtSixHundredSecondsOrWhenTheListIsEmpty)
{
    // The limit is inclusive: 599 s keeps the list, 600 s reloads it. An empty list reloads
    // whatever its age, here after 5 s.
    struct Case {
        const char* name;
        int ageSeconds;
        bool emptyList;
        bool reloads;
    } cases[] = {
        {"599 s with applications", 599, false, false},
        {"600 s with applications", 600, false, true},
        {"5 s with an empty list", 5, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l;
        if (!c.emptyList)
            l.engine.setApps({test::appAt(QStringLiteral("/Applications/A.app"))});
        l.load();
        // The first load has already counted one run, so only the difference made by the second
        // startIfNeeded() is compared.
        const int runs = l.engine.listRuns;
        // The age comes from the engine's clock, which is moved by hand; nothing waits for real
        // time to pass.
        l.engine.clock = l.engine.clock.addSecs(c.ageSeconds);
        l.vm->startIfNeeded();
        ASSERT_TRUE(test::settled(*l.vm));
        EXPECT_EQ(l.engine.listRuns - runs, c.reloads ? 1 : 0);
    }
}

TEST(UninstallerViewModel, ALoadInProgressIsNotStartedAgainButTheScopeFollowsTheEdition)
{
    Loaded l;
    l.engine.setApps({test::appAt(QStringLiteral("/Applications/A.app"))});
    // Holding the list keeps loadingList() true for as long as the test needs, so the second
    // startIfNeeded() surely meets a load in progress.
    l.engine.holdList();
    l.make();
    l.vm->startIfNeeded();
    ASSERT_TRUE(l.vm->loadingList());
    // The capabilities change while the list is held. The second call has to pick up the new scope
    // even though it starts no list run.
    l.engine.caps.residualCleanupScope = ResidualCleanupScope::none;
    l.vm->startIfNeeded();
    EXPECT_EQ(l.vm->residueScope(), ResidualCleanupScope::none);
    l.engine.releaseList();
    ASSERT_TRUE(test::settled(*l.vm));
    // Checked after everything has settled, so that a second run which was merely queued would be
    // counted as well.
    EXPECT_EQ(l.engine.listRuns, 1);
    EXPECT_EQ(l.engine.count(QStringLiteral("installed_apps_scan_started")), 1);
}

TEST(UninstallerViewModel, ASelectionWrittenWithDotsSurvivesAReload)
{
    Loaded l;
    const InstalledAppInfo a = test::appAt(QStringLiteral("/Applications/A.app"));
    const InstalledAppInfo b = test::appAt(QStringLiteral("/Applications/B.app"));
    l.engine.setApps({a, b});
    // Only B has a file. One associated file after the reload therefore means that B's detail was
    // loaded again, since A's would be empty.
    l.engine.setFiles(b.url, {test::bundleOf(b)});
    l.load();
    // The same bundle reached through "." and "..".
    l.vm->select(test::appAt(QStringLiteral("/Applications/./Utilities/../B.app")));
    ASSERT_TRUE(test::settled(*l.vm));
    l.vm->loadList();
    ASSERT_TRUE(test::settled(*l.vm));
    ASSERT_TRUE(l.vm->selected());
    // The selected path cleans to /Applications/B.app: "." drops out and "Utilities/.." cancels
    // itself. After the reload the selection carries the listed address.
    EXPECT_EQ(l.vm->selected()->url, b.url);
    EXPECT_EQ(l.vm->associated().size(), 1);
}

TEST(UninstallerViewModel, AVanishedSelectionGivesWayToTheFirstApplicationOrToNone)
{
    Loaded l;
    const InstalledAppInfo a = test::appAt(QStringLiteral("/Applications/A.app"));
    const InstalledAppInfo b = test::appAt(QStringLiteral("/Applications/B.app"));
    l.engine.setApps({a, b});
    l.load();
    l.vm->select(b);
    ASSERT_TRUE(test::settled(*l.vm));
    // B has to disappear from both places, the disk and the next list, to count as gone.
    l.engine.setPresent(b.url, false);
    l.engine.setApps({a});
    l.vm->loadList();
    ASSERT_TRUE(test::settled(*l.vm));
    ASSERT_TRUE(l.vm->selected());
    EXPECT_EQ(l.vm->selected()->url, a.url);
    // The old figures of B are gone with it; A's stay.
    EXPECT_FALSE(l.vm->totalSize(b.url));

    // With no application left there is no first one to fall back on, so selection, files and size
    // entries all have to be empty.
    l.engine.setApps({});
    l.vm->loadList();
    ASSERT_TRUE(test::settled(*l.vm));
    EXPECT_FALSE(l.vm->selected());
    EXPECT_TRUE(l.vm->associated().isEmpty());
    EXPECT_EQ(l.vm->sizeEntryCount(), 0);
}

// Every detail run is numbered; only the newest one for the selected application lands.
TEST(UninstallerViewModel, ALateOrOlderDetailChangesNothing)
{
    Loaded l;
    const InstalledAppInfo a = test::appAt(QStringLiteral("/Applications/A.app"));
    const InstalledAppInfo b = test::appAt(QStringLiteral("/Applications/B.app"));
    l.engine.setApps({a, b});
    // The sizes 11, 22, 33 and 44 serve as marks: whichever one shows up tells which detail run
    // has landed.
    l.engine.setFiles(a.url, {test::bundleOf(a, 11)});
    l.engine.setFiles(b.url, {test::bundleOf(b, 22)});
    // Details are held before the first start, so the run for A that follows the list by itself is
    // caught too and becomes run 0.
    l.engine.holdDetails();
    l.make();
    l.vm->startIfNeeded();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !l.vm->loadingList() && l.engine.detailRuns() == 1; }));  // run 0: A
    // The list's counts of both have landed (A's detail is held): from here on only the detail
    // runs send anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return l.vm->countEntryCount() == 2; }));

    // B while A loads: A's detail, arriving later, changes nothing.
    l.vm->select(b);  // run 1
    l.engine.releaseDetail(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !l.vm->loadingDetail(); }));
    // The watcher exists before run 0 is released, so the delivery cannot slip past it. Without
    // the wait, the checks below could pass just because A's detail had not arrived yet.
    test::QueuedCalls late(l.vm.get());
    l.engine.releaseDetail(0);
    ASSERT_TRUE(late.waitUntilTaken(1));
    EXPECT_EQ(l.vm->selected()->url, b.url);
    ASSERT_EQ(l.vm->associated().size(), 1);
    EXPECT_EQ(l.vm->associated().first().sizeBytes, 22);

    // Twice the same application: the older run finishing last is dropped, and the view keeps
    // loading until the newest lands.
    l.engine.setFiles(b.url, {test::bundleOf(b, 33)});
    l.vm->select(b);  // run 2
    // The stand-in numbers the runs as they reach it: run 2 first, then run 3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return l.engine.detailRuns() == 3; }));
    // The files change only after run 2 has reached the engine, so that 44 belongs to run 3 alone.
    l.engine.setFiles(b.url, {test::bundleOf(b, 44)});
    bool refreshed = false;
    // Unlike select(), refreshDetail() takes a callback, which the test uses below to see that the
    // newest run has landed.
    l.vm->refreshDetail(b, [&] { refreshed = true; });  // run 3
    ASSERT_TRUE(QTest::qWaitFor([&] { return l.engine.detailRuns() == 4; }));
    test::QueuedCalls older(l.vm.get());
    l.engine.releaseDetail(2);
    ASSERT_TRUE(older.waitUntilTaken(1));
    // Run 2 was for the selected application and still must not land: being for B is not enough,
    // it has to be the newest run. The file list stays empty until run 3 arrives.
    EXPECT_TRUE(l.vm->loadingDetail());
    EXPECT_TRUE(l.vm->associated().isEmpty());
    l.engine.releaseDetail(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed; }));
    EXPECT_FALSE(l.vm->loadingDetail());
    EXPECT_EQ(l.vm->associated().first().sizeBytes, 44);
    // The newest detail also sets the figure in the list row, not just the file list of the
    // selection.
    EXPECT_EQ(l.vm->totalSize(b.url), 44);
}

TEST(UninstallerViewModel, FileGroupsAndCompositionComeFromTheDetail)
{
    Loaded l;
    Tool tool;
    QList<AssociatedFile> files = tool.files;
    // Two more automatic files are put behind the user data and the shared item, so the automatic
    // group has to be gathered across a gap: indexes 0, 1, 4 and 5. One of them has size 0.
    files << test::fileOf(QStringLiteral("/home/u/Library/Logs/Tool"), QStringLiteral("日志"), 0,
                          ResidualRemovalDisposition::automatic)
          << test::fileOf(QStringLiteral("/home/u/Library/WebKit/Tool"), QStringLiteral("网站数据"), 5,
                          ResidualRemovalDisposition::automatic);
    l.engine.setApps({tool.app});
    l.engine.setFiles(tool.app.url, files);
    l.load();

    // Each file in exactly one group, in the detail's order.
    QList<AssociatedFile> joined = l.vm->automaticRemovalFiles() + l.vm->userDataFiles() + l.vm->keptFiles();
    // Equal size together with a count of one per file rules out both a missing file and one that
    // sits in two groups.
    EXPECT_EQ(joined.size(), files.size());
    for (const AssociatedFile& f : files)
        EXPECT_EQ(joined.count(f), 1) << f.url.toStdString();
    EXPECT_EQ(l.vm->userDataFiles(), (QList<AssociatedFile>{files[2]}));
    EXPECT_EQ(l.vm->keptFiles(), (QList<AssociatedFile>{files[3]}));
    EXPECT_EQ(l.vm->automaticRemovalFiles(), (QList<AssociatedFile>{files[0], files[1], files[4], files[5]}));

    // The total counts kept files too; the bundle's list size is replaced by it.
    EXPECT_EQ(l.vm->selectedTotal(), 1'500'312);
    EXPECT_EQ(l.vm->totalSize(tool.app.url), 1'500'312);
    // All six files count, including the bundle itself and the log of size 0.
    EXPECT_EQ(l.vm->assocCount(tool.app.url), 6);
}

TEST(UninstallerViewModel, CompositionKeepsKnownKindsAboveZero)
{
    Loaded l;
    const InstalledAppInfo a = test::appAt(QStringLiteral("/Applications/A.app"));
    l.engine.setApps({a});
    // Of the three, only the cache stays in the composition. The log has size 0, and the website
    // data is left out in spite of its 5 bytes because its kind is not among the known ones.
    l.engine.setFiles(a.url, {test::fileOf(QStringLiteral("/c"), QStringLiteral("缓存文件"), 10, ResidualRemovalDisposition::automatic),
                              test::fileOf(QStringLiteral("/l"), QStringLiteral("日志"), 0, ResidualRemovalDisposition::automatic),
                              test::fileOf(QStringLiteral("/w"), QStringLiteral("网站数据"), 5, ResidualRemovalDisposition::automatic)});
    l.load();
    const auto composition = l.vm->spaceComposition();
    ASSERT_EQ(composition.size(), 1);
    EXPECT_EQ(composition.first().first, QStringLiteral("缓存文件"));
    EXPECT_EQ(composition.first().second, 10);
    // A chip is the kind, one space and the formatted size.
    EXPECT_EQ(l.vm->compositionChips(), QStringList{QStringLiteral("缓存文件 ") + UninstallerViewModel::sizeText(10)});
}

TEST(UninstallerViewModel, KeepingUserDataRemovesTheRestAndHandsTheDataToTheMonitor)
{
    Loaded l;
    Tool tool;
    tool.files.removeLast();  // 2 automatic + 1 user data
    l.engine.setApps({tool.app});
    l.engine.setFiles(tool.app.url, tool.files);
    l.engine.removeResult.freed = 1'500'000;
    l.load();

    std::optional<AppUninstallResult> result;
    bool finished = false;
    // The first argument says whether user data goes too. With false, the files marked
    // askForUserData are held back from the removal.
    l.vm->uninstallSelected(false, [&](std::optional<AppUninstallResult> r) {
        result = r;
        finished = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }));
    ASSERT_TRUE(result);
    ASSERT_EQ(l.engine.removeCalls.size(), 1u);
    // The engine receives just the bundle and the cache, in the detail's order.
    EXPECT_EQ(l.engine.removeCalls[0].files, (QList<AssociatedFile>{tool.files[0], tool.files[1]}));
    EXPECT_EQ(l.engine.removeCalls[0].strategy, AppRemovalStrategy::permanent);
    // file_count is the number of files handed to the engine, 2, and not the 3 in the detail.
    EXPECT_EQ(l.engine.last(QStringLiteral("app_uninstall_started"))->metadata.at(QStringLiteral("file_count")), QStringLiteral("2"));
    ASSERT_EQ(l.engine.activities.size(), 1u);
    // When user data is kept, the record gives two counts, 2 removed and 1 kept, and no freed
    // size, although 1,500,000 bytes were reported.
    EXPECT_EQ(l.engine.activities[0].detail, QStringLiteral("已清理 %@ 项 · 保留 %@ 项用户数据") + sep + u'2' + sep + u'1');
    ASSERT_EQ(l.engine.retained.size(), 1u);
    EXPECT_EQ(l.engine.retained[0].second, (QList<AssociatedFile>{tool.files[2]}));
    // The last application went: nothing is listed or selected.
    EXPECT_TRUE(l.vm->apps().isEmpty());
    EXPECT_FALSE(l.vm->selected());
}

TEST(UninstallerViewModel, ARecordNamesWhatWasRemoved)
{
    const InstalledAppInfo app = test::appAt(QStringLiteral("/Applications/Tool.app"));
    // A second application gives the selection somewhere to go once Tool is removed.
    const InstalledAppInfo other = test::appAt(QStringLiteral("/Applications/Zed.app"));
    const QList<AssociatedFile> three{test::bundleOf(app),
                                      test::fileOf(QStringLiteral("/c1"), QStringLiteral("缓存文件"), 1, ResidualRemovalDisposition::automatic),
                                      test::fileOf(QStringLiteral("/c2"), QStringLiteral("日志"), 1, ResidualRemovalDisposition::automatic)};
    // The count in the detail is files minus failures, never below zero: 3 − 0 gives "3", while 3
    // − 5 gives "0". The wording for a permanent removal is used only if the bundle did not go to
    // the Trash. Nothing is recorded when no bytes were freed and all 3 files failed; 10 freed
    // bytes are enough for a record even with 5 failures.
    struct Case {
        const char* name;
        AppRemovalStrategy strategy;
        std::int64_t freed;
        int failed;
        bool movedToTrash;
        bool records;
        QString title;
        QString detail;
        QString status;
    } cases[] = {
        {"permanent, all removed", AppRemovalStrategy::permanent, 1'500'000, 0, false, true,
         QStringLiteral("彻底卸载「%@」") + sep + "Tool", QStringLiteral("移除 %@ 个关联文件 · %@") + sep + "3" + sep + "1.5 MB",
         QStringLiteral("已卸载")},
        {"permanent, bundle went to the Trash", AppRemovalStrategy::permanent, 0, 0, true, true,
         QStringLiteral("卸载「%@」") + sep + "Tool", QStringLiteral("应用已移入废纸篓 · 关联残留已清理"), QStringLiteral("已卸载")},
        {"trash strategy", AppRemovalStrategy::trash, 0, 0, false, true, QStringLiteral("卸载「%@」") + sep + "Tool",
         QStringLiteral("移入废纸篓"), QStringLiteral("已卸载")},
        {"more failures than files, some freed", AppRemovalStrategy::permanent, 10, 5, false, true,
         QStringLiteral("彻底卸载「%@」") + sep + "Tool", QStringLiteral("移除 %@ 个关联文件 · %@") + sep + "0" + sep + UninstallerViewModel::sizeText(10),
         QStringLiteral("已卸载，部分残留未清理")},
        {"nothing freed, all failed", AppRemovalStrategy::permanent, 0, 3, false, false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh engine, so the counts of activities and events below start at
        // zero.
        Loaded l;
        // The strategy is taken from the engine's capabilities; the caller of uninstallSelected()
        // does not pass one.
        l.engine.caps.appRemovalStrategy = c.strategy;
        l.engine.setApps({app, other});
        l.engine.setFiles(app.url, three);
        l.engine.removeResult.freed = c.freed;
        l.engine.removeResult.failed = c.failed;
        l.engine.removeResult.appMovedToTrash = c.movedToTrash;
        l.load();
        bool finished = false;
        l.vm->uninstallSelected(true, [&](std::optional<AppUninstallResult>) { finished = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }));
        ASSERT_EQ(l.engine.activities.size(), c.records ? 1u : 0u);
        if (c.records) {
            EXPECT_EQ(l.engine.activities[0].type, ActivityType::Uninstall);
            EXPECT_EQ(l.engine.activities[0].title, c.title);
            EXPECT_EQ(l.engine.activities[0].detail, c.detail);
            EXPECT_EQ(l.engine.activities[0].status, c.status);
            // The paths are those of all files handed over, also when some of them failed; the
            // record does not say which.
            EXPECT_EQ(l.engine.activities[0].paths, (QStringList{app.url, "/c1", "/c2"}));
        }
        // The event depends on the failure count alone. The last case, which leaves no record,
        // still reports completion with failures once.
        EXPECT_EQ(l.engine.count(c.failed > 0 ? QStringLiteral("app_uninstall_completed_with_failures")
                                              : QStringLiteral("app_uninstall_completed")),
                  1);
        // The other application becomes the selection.
        ASSERT_TRUE(l.vm->selected());
        // This holds for all five cases, also those with failures: the list follows whether the
        // bundle is gone, not the failure count.
        EXPECT_EQ(l.vm->selected()->url, other.url);
        EXPECT_EQ(l.vm->apps().size(), 1);
    }
}

// The program ends (a quit at logout) while an uninstall or a leftover clean-up removes files:
// the main thread never takes the result, and the view model goes at once. What was removed
// still gets its record.
TEST(UninstallerViewModel, AQuitDuringARemovalKeepsItsRecord)
{
    Tool tool;
    tool.files.removeLast();
    // Uninstall and leftover clean-up are separate entry points, and both have to keep their
    // record when the view model goes away.
    for (const bool leftovers : {false, true}) {
        SCOPED_TRACE(leftovers ? "leftover clean-up" : "uninstall");
        Loaded l;
        l.engine.setApps({tool.app});
        l.engine.setFiles(tool.app.url, tool.files);
        l.engine.removeResult.freed = 1'500'000;
        l.load();
        // Set only after load(), so that the first removal is the one that is held.
        l.engine.holdRemovals();
        if (leftovers) {
            UninstallResidualCandidate candidate;
            candidate.app = tool.app;
            candidate.files = {tool.files[1]};
            l.vm->cleanResidualCandidate(candidate, [](AppUninstallResult) {});
        } else {
            l.vm->uninstallSelected(true, [](std::optional<AppUninstallResult>) {});
        }
        // The removal has to be running before the view model goes; a removal that had not begun
        // would be a different case. The counter is read through load() because the removal runs
        // on another thread.
        ASSERT_TRUE(QTest::qWaitFor([&] { return l.engine.removalsStarted.load() == 1; }, 5000));
        // The record can only be written once the removal has finished, so it is let go before the
        // reset.
        l.engine.releaseRemovals();
        l.vm.reset();  // no turn of the event loop in between
        // Checked without waiting: the record has to exist by the time the destructor has
        // returned.
        ASSERT_EQ(l.engine.activities.size(), 1u);
        EXPECT_EQ(l.engine.activities[0].type, ActivityType::Uninstall);
        // The two titles differ in their template but share the last argument, the application's
        // name, so one check on the ending covers both.
        EXPECT_TRUE(l.engine.activities[0].title.endsWith(sep + QStringLiteral("Tool")));
    }
}

// While the detail loads or when it came back empty there is nothing to hand over: the engine
// is not called and the caller learns that nothing was done.
TEST(UninstallerViewModel, AnUninstallWithNothingToHandOverIsRefused)
{
    Loaded l;
    const InstalledAppInfo a = test::appAt(QStringLiteral("/Applications/A.app"));
    l.engine.setApps({a});
    l.load();  // no files known for A
    ASSERT_TRUE(l.vm->associated().isEmpty());
    // The outer optional tells whether the callback ran, the inner one carries its answer. A set
    // outer with an empty inner means the caller was told that nothing was done.
    std::optional<std::optional<AppUninstallResult>> answer;
    l.vm->uninstallSelected(false, [&](std::optional<AppUninstallResult> r) { answer = r; });
    // No waiting here: the refusal has to arrive before uninstallSelected() returns.
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);

    // Now A does have a file, but its detail is held, so the refusal comes from the load in
    // progress and not from an empty result.
    l.engine.setFiles(a.url, {test::bundleOf(a)});
    l.engine.holdDetails();
    l.vm->select(a);
    answer.reset();
    l.vm->uninstallSelected(false, [&](std::optional<AppUninstallResult> r) { answer = r; });
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(l.engine.removeCalls.empty());
    EXPECT_EQ(l.engine.count(QStringLiteral("app_uninstall_started")), 0);
    // Run 0 was the detail of the first load; run 1 is the held one from select(). It is released
    // so that the view model can settle.
    EXPECT_TRUE(l.engine.releaseDetailWhenStarted(1));
    ASSERT_TRUE(test::settled(*l.vm));
}

// The bundle is looked at before anything is reported: still in place, the uninstall failed,
// whatever the result said, and its record does not say "已卸载".
TEST(UninstallerViewModel, ABundleStillInPlaceIsAFailedRemoval)
{
    Loaded l;
    Tool tool;
    tool.files.removeLast();
    l.engine.setApps({tool.app});
    l.engine.setFiles(tool.app.url, tool.files);
    l.engine.removeResult.freed = 500'000;  // the leftovers went
    // The removal reports success but leaves the bundle on disk, so the two disagree.
    l.engine.removeDeletesBundles = false;
    l.load();
    std::optional<AppUninstallResult> result;
    l.vm->uninstallSelected(true, [&](std::optional<AppUninstallResult> r) { result = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }));
    // The engine's result was left without a failure; the view model adds this one after finding
    // the bundle.
    EXPECT_EQ(result->failed, 1);
    EXPECT_TRUE(result->appRemovalFailed);
    ASSERT_EQ(l.engine.activities.size(), 1u);
    EXPECT_EQ(l.engine.activities[0].status, QStringLiteral("部分未清理"));
    // Three files were handed over and one, the bundle, counts as failed, which leaves 2. The size
    // is still the 500,000 bytes the engine reported.
    EXPECT_EQ(l.engine.activities[0].detail, QStringLiteral("移除 %@ 个关联文件 · %@") + sep + "2" + sep + "500 KB");
    EXPECT_EQ(l.engine.last(QStringLiteral("app_uninstall_completed_with_failures"))->metadata.at(QStringLiteral("app_removal_failed")),
              QStringLiteral("true"));
    // The application stays listed and selected, its detail reloaded; nothing is retained.
    EXPECT_EQ(l.vm->apps().size(), 1);
    ASSERT_TRUE(l.vm->selected());
    EXPECT_EQ(l.vm->selected()->url, tool.app.url);
    EXPECT_TRUE(l.engine.retained.empty());
}

TEST(UninstallerViewModel, ARefusedFolderAuthorizationRemovesNothing)
{
    Loaded l;
    Tool tool;
    // The first switch makes the uninstall ask for folder access, the second one has that request
    // refused.
    l.engine.caps.requiresAuthorizedScanFolders = true;
    l.engine.folderGranted = false;
    l.engine.setApps({tool.app});
    l.engine.setFiles(tool.app.url, tool.files);
    l.load();
    std::optional<AppUninstallResult> result;
    l.vm->uninstallSelected(false, [&](std::optional<AppUninstallResult> r) { result = r; });
    ASSERT_TRUE(result);
    // All four files of the detail count as failed, including the user data and the shared item,
    // which this uninstall would not have handed over.
    EXPECT_EQ(result->failed, 4);
    EXPECT_TRUE(result->appRemovalFailed);
    EXPECT_EQ(result->firstError, QStringLiteral("未获得所需目录授权。"));
    EXPECT_TRUE(l.engine.removeCalls.empty());
    // Nothing was touched, so there is no record either; the refusal shows up only in the result
    // and in the authorization event.
    EXPECT_TRUE(l.engine.activities.empty());
    EXPECT_EQ(l.engine.last(QStringLiteral("uninstall_app_folder_authorization"))->metadata.at(QStringLiteral("granted")),
              QStringLiteral("false"));
}

TEST(UninstallerViewModel, TheLibraryIsOfferedOnceForTheAuthorizedLibraryScope)
{
    Loaded l;
    Tool tool;
    l.engine.caps.residualCleanupScope = ResidualCleanupScope::authorizedUserLibrary;
    l.engine.setApps({tool.app});
    l.engine.setFiles(tool.app.url, tool.files);
    l.load();
    // The second round has to be answered as well, with the same yes, but without showing the
    // chooser again.
    for (int i = 0; i < 2; ++i) {
        bool answered = false;
        l.vm->prepareUninstall([&](bool may) {
            EXPECT_TRUE(may);
            answered = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }));
    }
    EXPECT_EQ(l.engine.libraryChooserShown, 1);
}

TEST(UninstallerViewModel, ALeftoverCleanUpAlwaysWritesItsRecord)
{
    // A clean-up in which both of its 2 files fail is still recorded, unlike an uninstall where
    // everything failed and nothing was freed. The size "0 KB" is what the engine reported as
    // freed, not the sum of the file sizes.
    struct Case {
        int failed;
        QString detail;
        QString status;
    } cases[] = {
        {0, QStringLiteral("移除 %@ 项关联文件 · %@") + sep + "2" + sep + "0 KB", QStringLiteral("已清理")},
        {2, QStringLiteral("已清理部分遗留 · %@ 项未能删除") + sep + "2", QStringLiteral("部分未清理")},
    };
    for (const Case& c : cases) {
        Loaded l;
        l.engine.removeResult.failed = c.failed;
        // No applications are set: a leftover belongs to an application that is no longer listed,
        // and the clean-up must not depend on a selection.
        l.load();
        UninstallResidualCandidate candidate;
        candidate.app = test::appAt(QStringLiteral("/Applications/Gone.app"), QStringLiteral("com.gone"));
        // One of the two files is user data. It is not held back here, as the count of 2 in the
        // detail shows.
        candidate.files = {test::fileOf(QStringLiteral("/c"), QStringLiteral("缓存文件"), 9, ResidualRemovalDisposition::automatic),
                           test::fileOf(QStringLiteral("/d"), QStringLiteral("用户数据"), 9, ResidualRemovalDisposition::askForUserData)};
        bool finished = false;
        l.vm->cleanResidualCandidate(candidate, [&](AppUninstallResult) { finished = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }));
        ASSERT_EQ(l.engine.removeCalls.size(), 1u);
        // Leftovers go to the Trash, while an uninstall under the same default capabilities
        // removes permanently.
        EXPECT_EQ(l.engine.removeCalls[0].strategy, AppRemovalStrategy::trash);
        // The candidate is reconciled once in both cases, also when files could not be deleted.
        ASSERT_EQ(l.engine.reconciled.size(), 1u);
        ASSERT_EQ(l.engine.activities.size(), 1u);
        EXPECT_EQ(l.engine.activities[0].title, QStringLiteral("清理「%@」的卸载遗留") + sep + "Gone");
        EXPECT_EQ(l.engine.activities[0].detail, c.detail);
        EXPECT_EQ(l.engine.activities[0].status, c.status);
    }
}

// Many applications, long and unusual names: the list is published at once and every row
// gets its figures; placeholders stand until they do.
TEST(UninstallerViewModel, TwoThousandApplicationsFillInRowByRow)
{
    Loaded l;
    QList<InstalledAppInfo> apps;
    // The numbers are padded to four digits so that sorting by text and by number gives the same
    // order.
    for (int i = 0; i < 2000; ++i)
        apps << test::appAt(QStringLiteral("/Applications/App %1.app").arg(i, 4, 10, QChar(u'0')));
    apps[7].name = QString(300, QChar(u'长'));
    // A line break, a right-to-left override with its closing mark, and an emoji that takes two
    // UTF-16 units.
    apps[8].name = QStringLiteral("Line\nbreak \u202Eevil\u202C \U0001F600");
    l.engine.setApps(apps);
    l.make();
    l.vm->startIfNeeded();
    // Waits for the list alone; load() would also wait for the figures and so hide that the rows
    // are published before them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !l.vm->loadingList(); }));
    EXPECT_EQ(l.vm->apps().size(), 2000);
    // Entries are kept per application, so 2000 of them means that no row was left without its
    // size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return l.vm->sizeEntryCount() == 2000; }, 20000));
    EXPECT_EQ(l.vm->rowSizeText(1999), UninstallerViewModel::sizeText(4096));
    // No files were set for any application, so a finished row shows a count of zero, and the odd
    // name in row 8 does not disturb it.
    EXPECT_EQ(l.vm->rowSubtitle(8), QStringLiteral("0 个关联文件"));
}
