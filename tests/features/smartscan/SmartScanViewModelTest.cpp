// The smart scan view model end to end over fixture folders: scan, default selection, reuse by
// the overview, rescans, selection with its confirmations, clean with its record, and
// applications that hold selected caches.
#include "SmartScanTestSupport.h"

#include "core/FinderTrashSetting.h"
#include "junk/RunningAppGuard.h"
#include "platform/FreedesktopTrash.h"
#include "features/smartscan/SmartScanRowModel.h"
#include "GateDeadline.h"
#include "WorkingTool.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace hl {
namespace {

using test::junkEntry;
using test::junkGroup;
using test::SmartScanHarness;

// Keeps the view model's order, so a comparison checks which groups are there and how they are
// sorted.
QStringList groupIds(const SmartScanViewModel& vm)
{
    QStringList ids;
    for (const JunkItem& item : vm.items())
        ids.append(item.id);
    return ids;
}

// Safe+permanent (a), caution (b), safe but to the Trash (c), safe but missing (d), inspect-only
// (e) in one group; one safe log folder (f) in another; a group whose only entry is missing.
struct Fixture {
    // Each path is also the id of its entry, and is used both to query the view model and to look
    // at the disk.
    QString a, b, c, d, e, f, g;
    QList<JunkItem> catalog;
    // Creates the files and hands the catalog to the harness, so it has to be built before the
    // scan that should see it.
    explicit Fixture(SmartScanHarness& h)
    {
        a = h.folder(QStringLiteral("Library/Caches/com.example.a"), 40'000);
        b = h.folder(QStringLiteral("Library/Caches/com.example.b"), 20'000);
        // A single file whose entry is marked `whole`: after a clean the path itself must be gone,
        // while for the cache folders the tests check the data file inside.
        c = h.home.write(QStringLiteral("Downloads/setup.zip"), QByteArray(30'000, 'z'));
        d = h.home.file(QStringLiteral("Library/Caches/com.example.d"));  // measures 0: nothing there
        e = h.folder(QStringLiteral("Library/Caches/com.example.e"), 10'000);
        f = h.folder(QStringLiteral("Library/Logs/app"), 8'000);
        g = h.home.file(QStringLiteral("Library/Safari/missing"));
        catalog = {
            junkGroup(QStringLiteral("user_caches"), JunkCategory::App,
                      {junkEntry(a), junkEntry(b, Safety::Caution), junkEntry(c, Safety::Safe, JunkCleanupPolicy::Trash, {}, {}, {}, true),
                       junkEntry(d), junkEntry(e, Safety::Safe, JunkCleanupPolicy::InspectOnly)}),
            junkGroup(QStringLiteral("sys_logs"), JunkCategory::System, {junkEntry(f)}),
            junkGroup(QStringLiteral("web_gone"), JunkCategory::Web, {junkEntry(g)}),
        };
        // The builder holds its own copy of the list. It is stored in the harness, which outlives
        // the fixture, so it must not refer back to it.
        h.setCatalog([catalog = catalog] { return catalog; });
    }
};

// -1 tells a missing entry from a measured one, and a check for more than 0 fails for either.
qint64 sizeOf(const SmartScanViewModel& vm, const QString& id)
{
    const JunkEntry* entry = vm.entry(id);
    return entry ? entry->sizeBytes : -1;
}

// Walks one scan through all it touches: the groups and their sizes, the default selection, the
// diagnostics, the overview hand-off and the change notice.
TEST(SmartScanViewModel, ScanMeasuresSelectsSafePermanentOnlyAndDropsWhatIsEmpty)
{
    SmartScanHarness h;
    Fixture fx(h);
    // The notifier is shared by the whole process; the spy is set up before the scan so that its
    // one notice is counted.
    QSignalSpy changed(&JunkCleanableDataNotifier::shared(), &JunkCleanableDataNotifier::junkCleanableDataDidChange);
    // A new view model already reports scanning although no scan was started, and without a
    // finished scan it has no total to lend.
    EXPECT_EQ(h.vm->phase(), ScanPhase::Scanning);
    EXPECT_FALSE(h.vm->reusableOverviewJunkBytes().has_value());
    ASSERT_TRUE(h.scan());

    EXPECT_EQ(h.vm->phase(), ScanPhase::Ready);
    EXPECT_DOUBLE_EQ(h.vm->progress(), 1.0);
    EXPECT_TRUE(h.vm->currentPath().isEmpty());
    // "web_gone" is missing because its one entry measured nothing, and a group without entries is
    // dropped.
    EXPECT_EQ(groupIds(*h.vm), (QStringList{QStringLiteral("user_caches"), QStringLiteral("sys_logs")}));
    EXPECT_EQ(h.vm->entry(fx.d), nullptr);  // measured 0 bytes
    // Caution keeps b out, the Trash policy c, and inspect-only e, though c and e are safe.
    EXPECT_EQ(h.vm->selected(), (QSet<QString>{fx.a, fx.f}));
    for (const QString& id : {fx.a, fx.b, fx.c, fx.e, fx.f})
        EXPECT_GT(sizeOf(*h.vm, id), 0) << id.toStdString();
    // Summed from the measured sizes and not as 40,000 + 8,000, because space on disk is measured
    // and that can differ from the length of the files.
    const qint64 cleanable = sizeOf(*h.vm, fx.a) + sizeOf(*h.vm, fx.f);
    EXPECT_EQ(h.vm->defaultCleanableBytes(), cleanable);
    EXPECT_EQ(h.vm->selectedBytes(), cleanable);
    // Inspect-only entries are shown but never counted.
    EXPECT_EQ(h.vm->totalBytes(), cleanable + sizeOf(*h.vm, fx.b) + sizeOf(*h.vm, fx.c));
    // System comes before App although the catalog lists the App group first, so categories have
    // an order of their own.
    EXPECT_EQ(h.vm->categories(), (QList<JunkCategory>{JunkCategory::System, JunkCategory::App}));
    EXPECT_EQ(h.vm->categoryTotal(JunkCategory::App), sizeOf(*h.vm, fx.a) + sizeOf(*h.vm, fx.b) + sizeOf(*h.vm, fx.c));

    ASSERT_EQ(h.count(QStringLiteral("smart_scan_started")), 1);
    EXPECT_EQ(h.last(QStringLiteral("smart_scan_started"))->metadata.at(QStringLiteral("authorized_scope")), QStringLiteral("false"));
    const auto done = h.last(QStringLiteral("smart_scan_completed"));
    ASSERT_TRUE(done.has_value());
    // Two groups are left with five entries: a, b, c and e in the first, f in the second. The
    // missing d and g are not counted.
    EXPECT_EQ(done->metadata.at(QStringLiteral("item_count")), QStringLiteral("2"));
    EXPECT_EQ(done->metadata.at(QStringLiteral("entry_count")), QStringLiteral("5"));
    EXPECT_EQ(done->metadata.at(QStringLiteral("default_cleanable_bytes")), QString::number(cleanable));
    EXPECT_EQ(done->metadata.at(QStringLiteral("total_bytes")), QString::number(h.vm->totalBytes()));
    // One hand-off for the scan, carrying the default cleanable sum and not the larger total,
    // which includes b and c.
    ASSERT_EQ(h.overview.size(), 1);
    EXPECT_EQ(h.overview.first(), std::make_pair(cleanable, QStringLiteral("smart_scan")));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(h.vm->reusableOverviewJunkBytes(), cleanable);
}

// Entries are measured several at a time, but the screen sees them one after the other in
// catalog order: the path of an entry, then its size and progress, never out of turn.
TEST(SmartScanViewModel, MeasuredTogetherPublishedInCatalogOrder)
{
    SmartScanHarness h;
    QList<JunkEntry> entries;
    // The first entry is the slowest to walk, so later ones finish before it.
    const QString big = h.home.mkdir(QStringLiteral("Library/Caches/big"));
    // Spreads 3000 one-byte files over 60 subfolders, 50 in each: file 61 lands in d1 as f61.
    // Walking them takes far longer than looking at one file in a small folder.
    for (int i = 0; i < 3000; ++i)
        h.home.write(QStringLiteral("Library/Caches/big/d%1/f").arg(i % 60) + QString::number(i), "x");
    entries.append(junkEntry(big));
    // Eleven more entries make twelve in all, so each one moves the progress on by 1/12.
    for (int i = 0; i < 11; ++i)
        entries.append(junkEntry(h.folder(QStringLiteral("Library/Caches/small%1").arg(i), 1000 + i)));
    h.setCatalog([&] { return QList<JunkItem>{junkGroup(QStringLiteral("user_caches"), JunkCategory::App, entries)}; });
    QStringList seen;
    QList<double> progress;
    QStringList paths;
    // Connected before the scan starts, so the first progress signal is caught as well.
    QObject::connect(h.vm.get(), &SmartScanViewModel::entrySizeChanged, [&](const QString&, const QString& id) { seen.append(id); });
    QObject::connect(h.vm.get(), &SmartScanViewModel::progressChanged, [&] { progress.append(h.vm->progress()); });
    QObject::connect(h.vm.get(), &SmartScanViewModel::currentPathChanged, [&] {
        // The path is cleared when the scan is over; that signal names no entry and is left out.
        if (!h.vm->currentPath().isEmpty())
            paths.append(h.vm->currentPath());
    });
    ASSERT_TRUE(h.scan());
    QStringList expected;
    for (const JunkEntry& entry : entries)
        expected.append(entry.id);
    // The ids equal the paths, so one expected list serves both sequences.
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(paths, expected);
    // 0 at the start, (i + 1) / n after each entry, 1.0 again at the finish.
    ASSERT_EQ(progress.size(), 1 + entries.size() + 1);
    // progress[0] is the signal from the start, so entry i is found at i + 1: the first of the
    // twelve gives 1/12, the last 12/12.
    for (qsizetype i = 0; i < entries.size(); ++i)
        EXPECT_DOUBLE_EQ(progress[i + 1], double(i + 1) / double(entries.size()));
    // The files hold just 3000 bytes of content. Passing 1,536,000 shows that the space they take
    // on disk is counted.
    EXPECT_GT(h.vm->entry(big)->sizeBytes, 3000 * 512);
}

// The finish of a scan lends its total for 600 s and spares a rescan for as long; a finish that
// lies in the future (the clock was set back) is of unknown age and lends nothing.
TEST(SmartScanViewModel, FreshnessOfTheLastScanDecidesReuseAndRescan)
{
    SmartScanHarness h;
    Fixture fx(h);
    // The clock does not move during the scan, so this is also the time of its finish.
    const QDateTime finished = h.clock;
    ASSERT_TRUE(h.scan());
    const qint64 total = h.vm->defaultCleanableBytes();
    // 599 and 600 sit on either side of the limit: an age of exactly 600 s is already too old. The
    // -10 puts the finish ten seconds into the future.
    struct Case {
        qint64 offsetSeconds;
        bool lends;
    } const cases[] = {{0, true}, {599, true}, {600, false}, {3600, false}, {-10, false}};
    for (const Case& c : cases) {
        // Moves the clock and leaves the scan alone, so one finish is judged at five ages. Asking
        // must not discard a stale result: after the 3600 case the same scan counts as fresh again
        // below.
        h.clock = finished.addSecs(c.offsetSeconds);
        EXPECT_EQ(h.vm->reusableOverviewJunkBytes().has_value(), c.lends) << c.offsetSeconds;
        if (c.lends) {
            EXPECT_EQ(h.vm->reusableOverviewJunkBytes(), total);
        }
    }
    // Still fresh at 599 s, so the call starts nothing and the count stays at 1.
    h.clock = finished.addSecs(599);
    h.vm->startIfNeeded();
    ASSERT_TRUE(h.vm->waitForIdle());
    EXPECT_EQ(h.count(QStringLiteral("smart_scan_started")), 1);

    // The finish now lies 120 s ahead of the clock. That age is unknown, so a second scan runs.
    h.clock = finished.addSecs(-120);
    h.vm->startIfNeeded();
    ASSERT_TRUE(h.vm->waitForIdle());
    EXPECT_EQ(h.count(QStringLiteral("smart_scan_started")), 2);

    // The menu bar cleaned: the last scan is forgotten and, the screen being shown, redone.
    h.vm->invalidateAfterExternalCleanup();
    // Read before waiting: the old total is withdrawn at once and not when the new scan ends.
    EXPECT_FALSE(h.vm->reusableOverviewJunkBytes().has_value());
    ASSERT_TRUE(h.vm->waitForIdle());
    EXPECT_EQ(h.count(QStringLiteral("smart_scan_started")), 3);
}

// The first scan is held inside its catalog builder while a second one starts, then let go, so its
// result is certain to arrive too late.
TEST(SmartScanViewModel, RescanReplacesTheRunningScanAndDropsItsLateResults)
{
    SmartScanHarness h;
    const QString first = h.folder(QStringLiteral("Library/Caches/first"), 5'000);
    const QString second = h.folder(QStringLiteral("Library/Caches/second"), 5'000);
    // `entered` tells the test that the first builder is running; `release` keeps it there.
    QSemaphore entered;
    QSemaphore release;
    h.setCatalog([&] {
        entered.release();
        test::passGate(release);
        return QList<JunkItem>{junkGroup(QStringLiteral("user_caches"), JunkCategory::App, {junkEntry(first)})};
    });
    h.vm->startScan();
    // Without this wait the builder could be swapped before the first scan had fetched it, and
    // both scans would see the second catalog.
    ASSERT_TRUE(entered.tryAcquire(1, 10'000));
    // The running builder is a copy, so the first scan still returns `first` after the swap.
    h.setCatalog([&] { return QList<JunkItem>{junkGroup(QStringLiteral("user_caches"), JunkCategory::App, {junkEntry(second)})}; });
    h.vm->startScan();
    // Opened after the second startScan(), so the first scan is already replaced when its catalog
    // comes back.
    release.release();
    ASSERT_TRUE(h.vm->waitForIdle());

    EXPECT_EQ(h.count(QStringLiteral("smart_scan_previous_task_cancelled")), 1);
    EXPECT_EQ(h.count(QStringLiteral("smart_scan_completed")), 1);
    // The late catalog leaves no trace: no entry, no selection, no second completion and no second
    // hand-off to the overview.
    EXPECT_EQ(h.vm->entry(first), nullptr);
    ASSERT_NE(h.vm->entry(second), nullptr);
    EXPECT_EQ(h.vm->selected(), QSet<QString>{second});
    EXPECT_EQ(h.overview.size(), 1);
}

// Counts how often the desktop setting is read, to show that the read depends on the Trash group
// being in the result.
TEST(SmartScanViewModel, TrashTipFollowsTheDesktopSettingOnlyWhenTheTrashIsListed)
{
    SmartScanHarness h;
    const QString trashed = h.folder(QStringLiteral(".local/share/Trash/files/old"), 4'000);
    const QString cache = h.folder(QStringLiteral("Library/Caches/x"), 4'000);
    // Atomic, so the count holds whichever thread calls the reader.
    std::atomic<int> reads{0};
    QVariant setting = false;
    // The reader is set for the whole process and refers to locals of this test, so it has to be
    // taken out again before they go.
    FinderTrashSetting::setReaderForTesting([&] {
        ++reads;
        return setting;
    });
    h.setCatalog([&] {
        return QList<JunkItem>{junkGroup(QStringLiteral("sys_trash"), JunkCategory::System, {junkEntry(trashed, Safety::Caution)})};
    });
    ASSERT_TRUE(h.scan());
    EXPECT_FALSE(h.vm->finderAutoEmptiesTrash());
    EXPECT_EQ(reads.load(), 1);
    // The tip has a row of its own directly below the row of the Trash group.
    EXPECT_EQ(h.vm->rows()->kindAt(h.vm->rows()->rowOfGroup(QStringLiteral("sys_trash")) + 1), SmartScanRowModel::Kind::TrashTip);

    // Without the Trash group the setting is neither read nor changed.
    h.setCatalog([&] { return QList<JunkItem>{junkGroup(QStringLiteral("user_caches"), JunkCategory::App, {junkEntry(cache)})}; });
    ASSERT_TRUE(h.scan());
    EXPECT_FALSE(h.vm->finderAutoEmptiesTrash());
    EXPECT_EQ(reads.load(), 1);
    // An empty function removes the test's reader.
    FinderTrashSetting::setReaderForTesting({});
}

// Goes through the entry points that meet the gate: startIfNeeded() keeps the earlier result,
// startScan() clears it, and the two authorizing calls ask for folders first.
TEST(SmartScanViewModel, AuthorizationGateKeepsOrClearsTheResult)
{
    SmartScanHarness h;
    Fixture fx(h);
    // The gate matters once the capabilities ask for chosen folders; with access covered the scan
    // runs and records its scope as authorized.
    h.caps.requiresAuthorizedScanFolders = true;
    h.covered = true;
    ASSERT_TRUE(h.scan());
    ASSERT_FALSE(h.vm->items().isEmpty());
    EXPECT_EQ(h.last(QStringLiteral("smart_scan_started"))->metadata.at(QStringLiteral("authorized_scope")), QStringLiteral("true"));

    h.covered = false;
    // An hour is past the 600 s of freshness, so age alone would bring a rescan. That none starts
    // is due to the gate.
    h.clock = h.clock.addSecs(3600);
    // The event count is taken first to show that the refused start records nothing at all.
    const int before = int(h.events.size());
    h.vm->startIfNeeded();
    EXPECT_TRUE(h.vm->needsScanFolderAuthorization());
    EXPECT_EQ(h.vm->phase(), ScanPhase::Ready);
    EXPECT_FALSE(h.vm->items().isEmpty());
    EXPECT_EQ(h.events.size(), before);

    // The chooser is cancelled: it was asked once and no scan follows.
    h.chooserAnswer = false;
    h.vm->scanOrAuthorize();
    EXPECT_EQ(h.chooserCalls, 1);
    EXPECT_EQ(h.count(QStringLiteral("smart_scan_started")), 1);

    // An explicit start without access is recorded and drops the items, the selection and the last
    // scan, so no outdated result stays on the screen.
    h.vm->startScan();
    EXPECT_EQ(h.count(QStringLiteral("smart_scan_authorization_required")), 1);
    EXPECT_TRUE(h.vm->items().isEmpty());
    EXPECT_TRUE(h.vm->selected().isEmpty());
    EXPECT_FALSE(h.vm->lastScan().has_value());

    // The yes switches `covered` on through the harness, and the same call goes straight on to the
    // second completed scan.
    h.chooserAnswer = true;
    h.vm->authorizeAndScan();
    ASSERT_TRUE(h.vm->waitForIdle());
    EXPECT_FALSE(h.vm->needsScanFolderAuthorization());
    EXPECT_EQ(h.count(QStringLiteral("smart_scan_completed")), 2);
}

// A risk question left up while the interface language changes reads in the new one, for a
// group (its name and description) and for an entry, and the screen is told to read it again.
TEST(SmartScanViewModel, ARiskQuestionUpAcrossALanguageSwitchReadsInTheNewOne)
{
    // True if one character or more lies in the main block of Chinese ideographs; a German text
    // has none there.
    auto chinese = [](const QString& text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
    };
    SmartScanHarness h;
    const QString risky = h.folder(QStringLiteral("Library/Developer/Xcode/Archives/2024"), 3'000);
    h.setCatalog([&] {
        JunkItem item = junkGroup(QStringLiteral("archives"), JunkCategory::App,
                                  {junkEntry(risky, Safety::Risky, JunkCleanupPolicy::Permanent, {}, std::nullopt,
                                             QStringLiteral("系统缓存"))});
        // A name with a translation is needed here, since junkGroup() would show the bare id in
        // each language. In German it has to read "System-Caches".
        item.name = QStringLiteral("系统缓存");
        item.desc = QStringLiteral("Xcode 打包发布时留下的存档。删除后，这个版本的崩溃报告将无法定位到具体代码；会先移入废纸篓，需要时可以恢复。");
        return QList<JunkItem>{item};
    });
    ASSERT_TRUE(h.scan());
    for (const bool group : {true, false}) {
        SCOPED_TRACE(group ? "group" : "entry");
        // The round before ended in German, so the question has to be opened in Chinese again.
        h.language.set(QStringLiteral("zh-Hans"));
        if (group)
            h.vm->requestToggleItem(QStringLiteral("archives"));
        else
            h.vm->requestToggleEntry(h.vm->group(QStringLiteral("archives"))->entries.front().id);
        ASSERT_TRUE(h.vm->pendingRiskValue().isValid());
        ASSERT_TRUE(chinese(h.vm->pendingRiskValue().toMap().value(QStringLiteral("title")).toString()));
        // Set up once the question is open, so it counts what the language switch announces and
        // not the opening.
        QSignalSpy announced(h.vm.get(), &SmartScanViewModel::pendingRiskChanged);
        h.language.set(QStringLiteral("de"));
        EXPECT_GE(announced.count(), 1) << "the screen is not told to read the question again";
        const QVariantMap shown = h.vm->pendingRiskValue().toMap();
        for (const QString& key : {QStringLiteral("title"), QStringLiteral("message")}) {
            const QString text = shown.value(key).toString();
            EXPECT_FALSE(text.isEmpty()) << key.toStdString();
            EXPECT_FALSE(chinese(text)) << key.toStdString() << ": " << text.toStdString();
        }
        // The name inside the question has to be translated too, not just the sentence around it.
        EXPECT_TRUE(shown.value(QStringLiteral("title")).toString().contains(QStringLiteral("System-Caches")));
        // Closes the question, so the next round does not find this one still open.
        h.vm->cancelRisk();
    }
}

// One group mixes all kinds of entries, a second holds nothing that can be cleaned. The test
// follows the selection state through asking, cancelling, confirming and deselecting.
TEST(SmartScanViewModel, GroupToggleIsTriStateAndRiskyEntriesAskFirst)
{
    SmartScanHarness h;
    const QString safe = h.folder(QStringLiteral("Library/Caches/safe"), 3'000);
    const QString caution = h.folder(QStringLiteral("Library/Caches/caution"), 3'000);
    const QString risky = h.folder(QStringLiteral("Library/Caches/risky"), 3'000);
    const QString look = h.folder(QStringLiteral("Library/Caches/look"), 3'000);
    const QString lookRisky = h.folder(QStringLiteral("Library/Logs/look"), 3'000);
    h.setCatalog([&] {
        return QList<JunkItem>{
            junkGroup(QStringLiteral("mixed"), JunkCategory::App,
                      {junkEntry(safe), junkEntry(caution, Safety::Caution), junkEntry(risky, Safety::Risky),
                       junkEntry(look, Safety::Safe, JunkCleanupPolicy::InspectOnly)}),
            junkGroup(QStringLiteral("inspect"), JunkCategory::System,
                      {junkEntry(lookRisky, Safety::Risky, JunkCleanupPolicy::InspectOnly)}),
        };
    });
    ASSERT_TRUE(h.scan());
    // Looks the group up anew at each call. The state is 0 for none, 1 for some and 2 for all; it
    // starts at 1 because just the safe entry is selected by default.
    const auto state = [&] { return h.vm->selectionState(*h.vm->group(QStringLiteral("mixed"))); };
    EXPECT_EQ(state(), 1);

    // Toggling a partly selected group selects the rest. That would take in the risky entry, so a
    // question comes up first.
    h.vm->requestToggleItem(QStringLiteral("mixed"));
    ASSERT_TRUE(h.vm->pendingRiskValue().isValid());
    EXPECT_EQ(h.vm->pendingRiskValue().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("确认勾选「mixed」？"));
    // The warning is followed by the group's description, here 说明. The question about a single
    // entry further down has the warning alone.
    EXPECT_EQ(h.vm->pendingRiskValue().toMap().value(QStringLiteral("message")).toString(),
              QStringLiteral("此项不可再生，清理将彻底删除、不可恢复。说明"));
    h.vm->cancelRisk();
    // Cancelling leaves the selection as it was, with the safe entry still in it.
    EXPECT_EQ(state(), 1);
    h.vm->requestToggleItem(QStringLiteral("mixed"));
    h.vm->confirmRisk();
    // Full although `look` stays unselected: inspect-only entries do not count towards the state.
    EXPECT_EQ(state(), 2);
    EXPECT_FALSE(h.vm->selected().contains(look));
    h.vm->requestToggleItem(QStringLiteral("mixed"));  // deselecting never asks
    EXPECT_FALSE(h.vm->pendingRiskValue().isValid());
    EXPECT_EQ(state(), 0);

    // An inspect-only group and entry ignore the toggle.
    h.vm->requestToggleItem(QStringLiteral("inspect"));
    // `look` is safe, so it is its inspect-only policy and not a risk that blocks the toggle.
    h.vm->requestToggleEntry(look);
    EXPECT_FALSE(h.vm->pendingRiskValue().isValid());
    EXPECT_TRUE(h.vm->selected().isEmpty());

    h.vm->requestToggleEntry(risky);
    ASSERT_TRUE(h.vm->pendingRiskValue().isValid());
    EXPECT_EQ(h.vm->pendingRiskValue().toMap().value(QStringLiteral("message")).toString(),
              QStringLiteral("此项不可再生，清理将彻底删除、不可恢复。"));
    h.vm->confirmRisk();
    EXPECT_TRUE(h.vm->selected().contains(risky));
    // Taking a risky entry out of the selection needs no confirmation, just as for the group.
    h.vm->requestToggleEntry(risky);
    EXPECT_FALSE(h.vm->pendingRiskValue().isValid());
    EXPECT_FALSE(h.vm->selected().contains(risky));
    // Caution keeps an entry out of the default selection but, unlike risky, asks nothing when it
    // is selected by hand.
    h.vm->requestToggleEntry(caution);
    EXPECT_TRUE(h.vm->selected().contains(caution));
}

// Cleans three entries in both ways, deletion and Trash, then compares the disk, the view model,
// the history, the diagnostics and the overview with each other.
TEST(SmartScanViewModel, CleanRemovesTheSelectionRecordsOnceAndReportsToTheOverview)
{
    SmartScanHarness h;
    Fixture fx(h);
    ASSERT_TRUE(h.scan());
    // Its Trash policy kept c out of the default selection; with a and f this makes the three
    // entries counted below.
    h.vm->toggleEntry(*h.vm->entry(fx.c));  // the download goes to the Trash
    // Set up after the scan, so the scan's own notice is not counted.
    QSignalSpy changed(&JunkCleanableDataNotifier::shared(), &JunkCleanableDataNotifier::junkCleanableDataDidChange);
    h.vm->startClean();
    // The phase changes within startClean() itself, while the removal goes on until waitForIdle()
    // returns.
    EXPECT_EQ(h.vm->phase(), ScanPhase::Cleaning);
    EXPECT_EQ(h.vm->cleanLabel(), QStringLiteral("正在清理…"));
    ASSERT_TRUE(h.vm->waitForIdle());

    EXPECT_EQ(h.vm->phase(), ScanPhase::Done);
    EXPECT_FALSE(QFileInfo::exists(fx.a + QStringLiteral("/data.bin")));
    EXPECT_FALSE(QFileInfo::exists(fx.f + QStringLiteral("/data.bin")));
    EXPECT_FALSE(QFileInfo::exists(fx.c));
    EXPECT_TRUE(QFileInfo::exists(platform::FreedesktopTrash().homeTrashPath() + QStringLiteral("/files/setup.zip")));
    EXPECT_TRUE(QFileInfo::exists(fx.b + QStringLiteral("/data.bin")));  // not selected
    // Lower bounds, because the space measured on disk can be more than the length of the files.
    EXPECT_GE(h.vm->cleanedBytes(), 40'000);
    EXPECT_GE(h.vm->movedToTrashBytes(), 30'000);
    EXPECT_EQ(h.vm->remainingAfterCleanCount(), 0);
    EXPECT_EQ(h.vm->skippedRunningCount(), 0);
    EXPECT_TRUE(h.vm->selected().isEmpty());
    // The other group stays for b, which was not selected, and for e, which can just be inspected.
    EXPECT_EQ(groupIds(*h.vm), QStringList{QStringLiteral("user_caches")});  // its last entry gone, the log group went
    EXPECT_EQ(h.vm->entry(fx.a), nullptr);
    EXPECT_NE(h.vm->entry(fx.b), nullptr);
    EXPECT_FALSE(h.vm->cleanEnabled());  // a further clean needs a new scan

    const std::vector<ActivityLog> records = h.activity->recent();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, activityTypeRawValue(ActivityType::Clean));
    EXPECT_EQ(records[0].title, QStringLiteral("清理系统与应用垃圾"));
    EXPECT_EQ(records[0].status, QStringLiteral("已完成"));
    // The detail is a text pattern followed by its values, joined by the unit separator U+001F.
    // The pattern has three places, so there are four parts: pattern, 3 entries, bytes freed,
    // bytes moved to the Trash.
    const QStringList detail = records[0].detail.split(QChar(0x1F));
    ASSERT_EQ(detail.size(), 4);
    EXPECT_EQ(detail[0], QStringLiteral("%@ 项 · 释放 %@ · 已移入废纸篓 %@"));
    EXPECT_EQ(detail[1], QStringLiteral("3"));
    EXPECT_EQ(detail[2], QStringLiteral("%1 B").arg(h.vm->cleanedBytes()));
    // Sorted because the order of the recorded paths is not what is tested; the home folder is
    // written as ~.
    QStringList paths = records[0].pathList();
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("~/Downloads/setup.zip"), QStringLiteral("~/Library/Caches/com.example.a"),
                                  QStringLiteral("~/Library/Logs/app")}));

    const auto done = h.last(QStringLiteral("smart_clean_completed"));
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->metadata.at(QStringLiteral("cleaned_count")), QStringLiteral("3"));
    EXPECT_EQ(h.last(QStringLiteral("smart_clean_started"))->metadata.at(QStringLiteral("selected_count")), QStringLiteral("3"));
    // The first hand-off came from the scan. The second carries 0: a and f made up the default sum
    // and both are gone, while b and e never belonged to it.
    ASSERT_EQ(h.overview.size(), 2);
    EXPECT_EQ(h.overview.last(), std::make_pair(qint64(0), QStringLiteral("smart_clean")));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(h.vm->subtitle(), QStringLiteral("本次已清理 %1 B，可再次扫描确认。").arg(h.vm->cleanedBytes()));
    EXPECT_EQ(h.vm->resultLine(), QStringLiteral("本次已清理 %1 B · 已移入废纸篓 %2 B").arg(h.vm->cleanedBytes()).arg(h.vm->movedToTrashBytes()));
    // The scan's finish is still fresh: what is left is lent to the overview.
    EXPECT_EQ(h.vm->reusableOverviewJunkBytes(), 0);
}

// Tries a clean in each state that has to refuse it: before a scan, with nothing selected, after a
// finished clean and during a rescan. The started event counts the one that was let through.
TEST(SmartScanViewModel, CleanStartsOnlyFromAShownResult)
{
    SmartScanHarness h;
    Fixture fx(h);
    h.vm->startClean();  // before any scan: the phase is scanning
    EXPECT_EQ(h.count(QStringLiteral("smart_clean_started")), 0);
    ASSERT_TRUE(h.scan());
    // a and f are the whole default selection, so switching both off leaves it empty.
    h.vm->toggleEntry(*h.vm->entry(fx.a));
    h.vm->toggleEntry(*h.vm->entry(fx.f));
    h.vm->startClean();  // nothing selected
    EXPECT_EQ(h.vm->phase(), ScanPhase::Ready);
    EXPECT_EQ(h.count(QStringLiteral("smart_clean_started")), 0);
    // With a selected again the clean runs, and the count goes to 1 and stays there.
    h.vm->toggleEntry(*h.vm->entry(fx.a));
    h.vm->startClean();
    ASSERT_TRUE(h.vm->waitForIdle());
    // Entries can still be selected after a clean, so it is the phase and not an empty selection
    // that refuses the next call.
    h.vm->toggleEntry(*h.vm->entry(fx.b));
    h.vm->startClean();  // done: a new scan comes first
    EXPECT_EQ(h.count(QStringLiteral("smart_clean_started")), 1);

    // During a rescan the earlier result and its selection are still shown, but a clean of
    // them would run under a scan that finishes into it: refused.
    QSemaphore entered;
    QSemaphore release;
    const QList<JunkItem> catalog = fx.catalog;
    h.setCatalog([&] {
        entered.release();
        test::passGate(release);
        return catalog;
    });
    h.vm->startScan();
    // Makes sure the rescan is under way and held in its builder when the clean is asked for.
    ASSERT_TRUE(entered.tryAcquire(1, 10'000));
    // Guards the point of the test: with an empty selection the clean would be refused for another
    // reason.
    ASSERT_FALSE(h.vm->selected().isEmpty());
    h.vm->startClean();
    // Opened after startClean(), so the refusal cannot be due to a scan that had already ended.
    release.release();
    ASSERT_TRUE(h.vm->waitForIdle());
    EXPECT_EQ(h.count(QStringLiteral("smart_clean_started")), 1);
    EXPECT_EQ(h.vm->phase(), ScanPhase::Ready);
    EXPECT_TRUE(QFileInfo::exists(fx.b + QStringLiteral("/data.bin")));
}

// A clean replaced by a new scan leaves the view model to the scan, but what it already
// removed is on disk: the history must say so.
TEST(SmartScanViewModel, ReplacedCleanStillRecordsWhatItRemoved)
{
    SmartScanHarness h;
    const QString first = h.folder(QStringLiteral("Library/Caches/first"), 5'000);
    const QString second = h.folder(QStringLiteral("Library/Caches/second"), 5'000);
    // Just the second entry names an application, so the first is removed without a question and
    // the clean stops at the second.
    h.setCatalog([&] {
        return QList<JunkItem>{junkGroup(QStringLiteral("user_caches"), JunkCategory::App,
                                         {junkEntry(first), junkEntry(second, Safety::Safe, JunkCleanupPolicy::Permanent,
                                                                      {QStringLiteral("com.example.held")})})};
    });
    ASSERT_TRUE(h.scan());
    // The second entry's turn asks for the running applications; the test holds it there.
    QSemaphore asked;
    QSemaphore answer;
    // Put in after the scan, so no listing made during the scan can get stuck at the gate.
    RunningAppGuard::setSourceForTesting([&] {
        asked.release();
        test::passGate(answer);
        return QList<platform::RunningApplication>{};
    });
    h.vm->startClean();
    // Once the source is asked, the clean has reached the second entry and the first is already
    // off the disk.
    ASSERT_TRUE(asked.tryAcquire(1, 10'000));
    // The new scan gets a source that answers at once; the held call stays inside the old one
    // until `answer` is released.
    RunningAppGuard::setSourceForTesting([] { return QList<platform::RunningApplication>{}; });
    h.setCatalog({});
    h.vm->startScan();
    // Released after startScan(), so the clean finds itself replaced when it goes on.
    answer.release();
    ASSERT_TRUE(h.vm->waitForIdle());
    RunningAppGuard::setSourceForTesting({});

    // The replaced clean reports no completion and leaves the phase to the scan, yet its record is
    // in the history.
    EXPECT_EQ(h.count(QStringLiteral("smart_clean_completed")), 0);
    EXPECT_EQ(h.vm->phase(), ScanPhase::Ready);
    EXPECT_FALSE(QFileInfo::exists(first + QStringLiteral("/data.bin")));
    const std::vector<ActivityLog> records = h.activity->recent();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].pathList().contains(QStringLiteral("~/Library/Caches/first")));
}

// A clean cut short after something went, by a quit (the view model goes with the program) or
// by a new scan, leaves a record that tells the clean was not done to its end. The first entry
// goes whole; the second, a developer tool's clean-up whose stand-in works until it is stopped,
// is under way when the stop comes. The record counts the entries that went whole.
TEST(SmartScanViewModel, ACleanStoppedOnTheWayIsRecordedAsPartlyDone)
{
    // Both ways of stopping must leave the same record. Each round has its own harness, so the
    // history starts empty.
    for (const bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "quit" : "new scan");
        SmartScanHarness h;
        const test::WorkingTool simctl(QStringLiteral("simctl"));
        ASSERT_TRUE(simctl.ready());
        const QString first = h.folder(QStringLiteral("Library/Caches/first"), 5'000);
        // The folder the tool would clean. The tool is stopped at work, so the data in it has to
        // survive.
        const QString device = h.folder(QStringLiteral("Library/Developer/CoreSimulator/Devices/D0"), 8'000);
        // Here the id is not a path, unlike in junkEntry(), so the entry is built by hand.
        const QString tool = QStringLiteral("tool:simctl-unavailable");
        const QList<JunkItem> catalog{
            junkGroup(QStringLiteral("user_caches"), JunkCategory::App, {junkEntry(first)}),
            junkGroup(QStringLiteral("developer"), JunkCategory::App,
                      {JunkEntry(tool, h.home.file(QStringLiteral("Library/Developer/CoreSimulator/Devices")),
                                 QStringLiteral("模拟器"), Safety::Safe, JunkCleanupPolicy::Permanent, false, std::nullopt, {},
                                 std::nullopt, ToolCleanup(ToolCleanupKind::UnavailableSimulators{simctl.path(), {device}}), false)}),
        };
        h.setCatalog([catalog] { return catalog; });
        ASSERT_TRUE(h.scan());
        // Both entries have to be in the default selection, or the clean would not reach the tool
        // after the cache folder.
        ASSERT_TRUE(h.vm->selected().contains(first));
        ASSERT_TRUE(h.vm->selected().contains(tool));

        h.vm->startClean();
        // The tool's turn comes after the first entry, so its start shows that the first is gone.
        // The wait keeps the event loop running.
        ASSERT_TRUE(QTest::qWaitFor([&] { return simctl.started(); }, 60'000)) << "the tool's clean-up never started";
        if (quit) {
            // Nothing waits after this: the record has to be written by the time the view model is
            // destroyed. The harness still owns the store, so it can be read afterwards.
            h.vm.reset();
        } else {
            h.setCatalog({});
            h.vm->startScan();
            ASSERT_TRUE(h.vm->waitForIdle());
        }

        EXPECT_FALSE(QFileInfo::exists(first + QStringLiteral("/data.bin")));
        EXPECT_TRUE(QFileInfo::exists(device + QStringLiteral("/data.bin")));
        const std::vector<ActivityLog> records = h.activity->recent();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].title, QStringLiteral("清理系统与应用垃圾"));
        EXPECT_EQ(records[0].status, QStringLiteral("部分完成"));
        const QStringList detail = records[0].detail.split(QChar(0x1F));
        // Three parts where a clean that used the Trash has four: pattern, number of entries,
        // bytes freed. The number is 1 because the interrupted tool entry is not counted.
        ASSERT_EQ(detail.size(), 3);
        EXPECT_EQ(detail[1], QStringLiteral("1"));
        EXPECT_EQ(records[0].pathList(), QStringList{QStringLiteral("~/Library/Caches/first")});
    }
}

// Real applications from fixture bundles: one quits when asked, one ignores the request. The
// clean waits for the first, skips the entries of the second and counts them.
TEST(SmartScanViewModel, BlockingApplicationsAreAskedToQuitAndSkippedWhenTheyStay)
{
    // The number of seconds the applications get to quit. The stubborn one uses them up, so the
    // test lasts at least about that long.
    SmartScanHarness h(1.0);
    test::FixtureApp polite(QStringLiteral("net.harrowlight-test.polite"), QStringLiteral("Polite"));
    test::FixtureApp stubborn(QStringLiteral("net.harrowlight-test.stubborn"), QStringLiteral("Stubborn"));
    // Declared after both fixtures and so destroyed before them: the programs end while their
    // bundles still exist.
    test::Children children;
    const pid_t politePid = children.add(polite.start(false));
    children.add(stubborn.start(true));
    ASSERT_GT(politePid, 0);
    // exec has to happen before /proc names the bundle.
    for (const char* id : {"net.harrowlight-test.stubborn", "net.harrowlight-test.polite"})
        for (QDeadlineTimer deadline(20000); !RunningAppGuard::runningBundleIDs().contains(QLatin1String(id)); QThread::msleep(10))
            ASSERT_FALSE(deadline.hasExpired()) << id << " never ran";

    const QString p = h.folder(QStringLiteral("Library/Caches/net.harrowlight-test.polite"), 5'000);
    const QString s = h.folder(QStringLiteral("Library/Caches/net.harrowlight-test.stubborn"), 5'000);
    const QString n = h.folder(QStringLiteral("Library/Caches/plain"), 5'000);
    // The second entry names just "net.harrowlight-test", the common prefix of both identifiers,
    // so both applications hold it. The polite one leaves, the stubborn one still matches, and the
    // entry is skipped.
    h.setCatalog([&] {
        return QList<JunkItem>{junkGroup(QStringLiteral("user_caches"), JunkCategory::App,
                                         {junkEntry(p, Safety::Safe, JunkCleanupPolicy::Permanent, {QStringLiteral("net.harrowlight-test.polite")}),
                                          junkEntry(s, Safety::Safe, JunkCleanupPolicy::Permanent, {QStringLiteral("net.harrowlight-test")}),
                                          junkEntry(n)})};
    });
    ASSERT_TRUE(h.scan());
    EXPECT_TRUE(h.vm->runningBundleIDs().contains(QStringLiteral("net.harrowlight-test.stubborn")));
    // The row's note names the applications from the last listing, sorted by name.
    h.vm->toggleExpand(QStringLiteral("user_caches"));
    // The group was expanded just above so that its entries have rows to look up.
    const SmartScanRowModel& rows = *h.vm->rows();
    EXPECT_EQ(rows.data(rows.index(rows.rowOfEntry(s)), SmartScanRowModel::RunningNoteRole).toString(),
              QStringLiteral("需先退出 Polite、Stubborn"));
    // No application holds this entry, so its note is empty.
    EXPECT_EQ(rows.data(rows.index(rows.rowOfEntry(n)), SmartScanRowModel::RunningNoteRole).toString(), QString());

    // The request first looks for running applications, which takes a moment; the wait lets the
    // question come up. Until it is answered nothing is cleaned and the phase stays ready.
    h.vm->requestClean();
    ASSERT_TRUE(h.vm->waitForIdle());
    ASSERT_TRUE(h.vm->pendingQuitValue().isValid());
    EXPECT_EQ(h.vm->pendingQuitValue().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Polite、Stubborn 正在运行"));
    EXPECT_EQ(h.vm->phase(), ScanPhase::Ready);

    h.vm->quitAndClean();
    // Quitting is reported as soon as the call returns, and as long as it lasts the button is off
    // and further requests are ignored.
    EXPECT_TRUE(h.vm->quitting());
    EXPECT_EQ(h.vm->cleanLabel(), QStringLiteral("正在退出 App…"));
    EXPECT_FALSE(h.vm->cleanEnabled());
    h.vm->requestClean();  // ignored while the applications are asked
    EXPECT_FALSE(h.vm->pendingQuitValue().isValid());
    ASSERT_TRUE(h.vm->waitForIdle());

    EXPECT_FALSE(h.vm->quitting());
    EXPECT_EQ(h.vm->phase(), ScanPhase::Done);
    int status = 0;
    // The child is reaped here, after the clean. Until then the ended program was a zombie, and
    // the view model had to take it as gone to clean its cache.
    ASSERT_EQ(::waitpid(politePid, &status, 0), politePid);
    // Already reaped, so the destructor must not signal this pid again.
    children.running.removeOne(politePid);
    // Ended by SIGTERM, which shows that it was asked to quit and not killed outright.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_FALSE(QFileInfo::exists(p + QStringLiteral("/data.bin")));
    EXPECT_FALSE(QFileInfo::exists(n + QStringLiteral("/data.bin")));
    EXPECT_TRUE(QFileInfo::exists(s + QStringLiteral("/data.bin")));
    // Just the entry of the stubborn application was passed over. It stays selected, so a later
    // scan and clean can take it up.
    EXPECT_EQ(h.vm->skippedRunningCount(), 1);
    EXPECT_TRUE(h.vm->selected().contains(s));
    EXPECT_FALSE(h.vm->runningBundleIDs().contains(QStringLiteral("net.harrowlight-test.polite")));
    EXPECT_EQ(h.vm->subtitle(), QStringLiteral("本次已清理 %1 B，另有 1 项因 App 正在运行未清理。").arg(h.vm->cleanedBytes()));
    EXPECT_EQ(h.vm->resultLine(), QStringLiteral("本次已清理 %1 B · 另有 1 项因 App 正在运行已跳过").arg(h.vm->cleanedBytes()));
}

// A clean that removes nothing still ends as done, but has nothing to tell the history.
TEST(SmartScanViewModel, EveryEntrySkippedWritesNoRecord)
{
    SmartScanHarness h;
    const QString held = h.folder(QStringLiteral("Library/Caches/held"), 5'000);
    platform::RunningApplication app;
    // No such process has to exist, since the list of running applications comes from the source
    // set below.
    app.pid = 999999;
    app.bundleIdentifier = QStringLiteral("com.example.held");
    app.localizedName = QStringLiteral("Held");
    RunningAppGuard::setSourceForTesting([app] { return QList<platform::RunningApplication>{app}; });
    h.setCatalog([&] {
        return QList<JunkItem>{junkGroup(QStringLiteral("user_caches"), JunkCategory::App,
                                         {junkEntry(held, Safety::Safe, JunkCleanupPolicy::Permanent, {QStringLiteral("com.example.held")})})};
    });
    ASSERT_TRUE(h.scan());
    // Brings up the question about the blocking application; skipBlockedAndClean() then goes on
    // without asking it to quit.
    h.vm->requestClean();
    ASSERT_TRUE(h.vm->waitForIdle());
    h.vm->skipBlockedAndClean();
    ASSERT_TRUE(h.vm->waitForIdle());
    // The source is shared by the whole process, so it is put back as soon as the clean is over.
    RunningAppGuard::setSourceForTesting({});
    EXPECT_EQ(h.vm->phase(), ScanPhase::Done);
    EXPECT_EQ(h.vm->skippedRunningCount(), 1);
    EXPECT_EQ(h.vm->cleanedBytes(), 0);
    EXPECT_TRUE(h.activity->recent().empty());
    // The skipped entry is still listed and selected, just as it was before the clean.
    EXPECT_TRUE(h.vm->selected().contains(held));
    EXPECT_NE(h.vm->entry(held), nullptr);
}

}  // namespace
}  // namespace hl
