#include "features/largefiles/DuplicatesViewModel.h"

#include "core/ActivityStore.h"
#include "core/DiagnosticLog.h"
#include "services/LocalizationManager.h"
#include "services/LogText.h"
#include "QueuedCalls.h"
#include "ScopedLanguage.h"
#include "TestHome.h"
#include "GateDeadline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

using namespace hl;

namespace {

DuplicateFileRef ref(const QString& path, std::int64_t size)
{
    DuplicateFileRef f;
    f.url = path;
    f.sizeBytes = size;
    f.tildePath = path;
    return f;
}

DuplicateGroup group(const QString& id, std::int64_t perFile, int copies)
{
    DuplicateGroup g;
    g.id = id;
    g.perFileBytes = perFile;
    for (int i = 0; i < copies; ++i)
        g.files << ref(QStringLiteral("/data/%1/copy%2").arg(id).arg(i), perFile);
    return g;
}

struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void wait()
    {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

// A view model over a scan that hands out the given groups, with the clock, the counter, the
// events and the activity history held by the test.
struct Harness {
    QTemporaryDir dir;
    QDateTime clock = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    std::optional<qint64> counter;
    bool counterSet = false;
    QStringList events;
    std::vector<DiagnosticMetadata> metadata;
    std::unique_ptr<ActivityStore> store;
    std::function<std::vector<DuplicateGroup>()> groups = [] { return std::vector<DuplicateGroup>{}; };
    std::function<void()> midScan;  // between the emitted groups and the end
    int scans = 0;
    std::unique_ptr<DuplicatesViewModel> vm;

    explicit Harness(DuplicatesServices extra = {})
    {
        store = std::make_unique<ActivityStore>(dir.path() + QStringLiteral("/activity.sqlite"));
        DuplicatesServices s = std::move(extra);
        if (!s.requiresAuthorizedScanFolders)
            s.requiresAuthorizedScanFolders = [] { return false; };
        s.setDuplicateFileCount = [this](std::optional<qint64> c) {
            counter = c;
            counterSet = true;
        };
        s.activity = [this] { return store.get(); };
        s.loadRules = [] { return ScanRules(); };
        s.now = [this] { return clock; };
        if (!s.record)
            s.record = [this](DiagnosticLevel, DiagnosticCategory, const QString& event, const DiagnosticMetadata& m) {
                events << event;
                metadata.push_back(m);
            };
        if (!s.scan)
            s.scan = [this](const ScanRules&, const std::optional<QStringList>&, std::int64_t, const DuplicateFinder::Emit& onGroup,
                            const std::atomic<bool>&) {
                ++scans;
                for (const DuplicateGroup& g : groups())
                    onGroup(g);
                if (midScan)
                    midScan();
                return DuplicateFinder::ScanResult{2, 3};
            };
        vm = std::make_unique<DuplicatesViewModel>(std::move(s));
    }

    // Groups from the real finder over the files the test home holds now.
    void findForReal()
    {
        groups = [] {
            std::vector<DuplicateGroup> out;
            DuplicateFinder::scan(ScanRules(), std::nullopt, 1'000'000, [&](const DuplicateGroup& g) { out.push_back(g); });
            return out;
        };
    }
    bool scanToEnd()
    {
        vm->rescan();
        return QTest::qWaitFor([this] { return !vm->scanning(); }, 10000);
    }
    const DiagnosticMetadata* event(const QString& name) const
    {
        const qsizetype i = events.lastIndexOf(name);
        return i < 0 ? nullptr : &metadata[size_t(i)];
    }
};

QStringList ids(const QList<DuplicateGroup>& groups)
{
    QStringList out;
    for (const DuplicateGroup& g : groups)
        out << g.id;
    return out;
}

}  // namespace

// Two copies: one may go, never both; three copies: two may go. Nothing changes mid-deletion.
TEST(DuplicatesViewModel, OneCopyOfEveryGroupStaysUnticked)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    Harness h;
    h.groups = [] { return std::vector<DuplicateGroup>{group("two", 2'000'000, 2), group("three", 1'000'000, 3)}; };
    ASSERT_TRUE(h.scanToEnd());
    ASSERT_EQ(h.vm->groupCount(), 2) << h.events.join(u',').toStdString() << " scans " << h.scans;
    const DuplicateGroup two = h.vm->groups().at(0);
    const DuplicateGroup three = h.vm->groups().at(1);
    ASSERT_EQ(two.id, QStringLiteral("two"));

    h.vm->toggle(two.files[0], two);
    EXPECT_TRUE(h.vm->isLocked(two.files[1], two));
    h.vm->toggle(two.files[1], two);
    EXPECT_EQ(h.vm->selected(), QSet<QString>{two.files[0].url});
    h.vm->toggle(two.files[0], two);
    h.vm->toggle(two.files[1], two);
    EXPECT_EQ(h.vm->selected(), QSet<QString>{two.files[1].url});
    EXPECT_FALSE(h.vm->isLocked(two.files[1], two));  // a ticked copy can always be unticked

    for (const DuplicateFileRef& f : three.files)
        h.vm->toggle(f, three);
    EXPECT_EQ(h.vm->unselectedCount(three), 1);
    EXPECT_TRUE(h.vm->isLocked(three.files[2], three));
    EXPECT_EQ(h.vm->selectedReclaimBytes(), 2'000'000 + 2 * 1'000'000);
    EXPECT_EQ(h.vm->summary(), QStringLiteral("已选 3 个副本 · 移入废纸篓 4 MB"));
    EXPECT_EQ(h.vm->confirmTitle(), QStringLiteral("确认删除 3 个重复副本？"));

    // While copies are moved, ticks stay as they are and no scan starts.
    Gate gate;
    DuplicatesServices failingTrash;
    failingTrash.trash = [&gate](const QString&) {
        gate.wait();
        return SafeTrash::Result{{}, FileError::posix(EACCES)};
    };
    Harness slow(failingTrash);
    slow.groups = h.groups;
    ASSERT_TRUE(slow.scanToEnd());
    const DuplicateGroup slowTwo = slow.vm->groups().at(0);
    slow.vm->toggle(slowTwo.files[0], slowTwo);
    QFuture<void> done = slow.vm->deleteSelected();
    EXPECT_TRUE(slow.vm->trashing());
    slow.vm->toggle(slowTwo.files[0], slowTwo);
    EXPECT_EQ(slow.vm->selected().size(), 1);
    slow.vm->rescan();  // refused while moving
    EXPECT_EQ(slow.scans, 1);
    gate.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 10000));
}

// Largest saving first; equal savings in the order found.
TEST(DuplicatesViewModel, GroupsAreKeptBySpaceFreedInArrivalOrder)
{
    Harness h;
    const std::int64_t gb = 1'000'000'000;
    h.groups = [&] {
        return std::vector<DuplicateGroup>{group("1GB-first", gb, 2), group("3GB", gb, 4), group("half", gb / 2, 2),
                                           group("1GB-later", gb / 2, 3)};
    };
    QSignalSpy inserted(h.vm->groupModel(), SIGNAL(rowsInserted(QModelIndex, int, int)));
    ASSERT_TRUE(h.scanToEnd());
    EXPECT_EQ(ids(h.vm->groups()), (QStringList{"3GB", "1GB-first", "1GB-later", "half"}));
    EXPECT_EQ(inserted.count(), 4);  // placed one by one, never re-sorted as a whole
    EXPECT_EQ(h.counter, 2 + 4 + 2 + 3);
    EXPECT_EQ(h.vm->totalReclaimBytes(), 3 * gb + gb + gb + gb / 2);
}

// A rescan during a scan empties the list and the ticks; what the old run sends later is dropped.
TEST(DuplicatesViewModel, RescanDropsTheOldRun)
{
    Gate gate;
    std::atomic<int> run{0};
    Harness h(DuplicatesServices{.scan = [&](const ScanRules&, const std::optional<QStringList>&, std::int64_t,
                                             const DuplicateFinder::Emit& onGroup, const std::atomic<bool>& cancelled) {
        const int mine = ++run;
        if (mine == 1) {
            onGroup(group("old-early", 5'000'000, 2));
            gate.wait();
            onGroup(group("old-late", 9'000'000, 2));  // as a scan that missed the cancel would
            return DuplicateFinder::ScanResult{7, 0};
        }
        onGroup(group("new", 1'000'000, 2));
        return DuplicateFinder::ScanResult{0, 0};
    }});
    h.vm->rescan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.vm->groupCount() == 1; }, 5000));
    const DuplicateGroup early = h.vm->groups().at(0);
    h.vm->toggle(early.files[0], early);
    h.vm->toggleExpand(early.id);

    h.vm->rescan();
    EXPECT_TRUE(h.vm->selected().isEmpty());
    EXPECT_TRUE(h.vm->expanded().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.vm->scanning(); }, 5000));
    // The old run goes on: its late group and its end reach the view model, which drops them.
    test::QueuedCalls calls(h.vm.get());
    gate.release();
    ASSERT_TRUE(calls.waitUntilTaken(2));
    EXPECT_EQ(ids(h.vm->groups()), QStringList{"new"});
    EXPECT_EQ(h.vm->unreadableDirectoryCount(), 0);
}

TEST(DuplicatesViewModel, StartIfNeededKeepsAResultForTenMinutes)
{
    Harness h;
    ASSERT_TRUE(h.scanToEnd());
    EXPECT_EQ(h.scans, 1);
    h.clock = h.clock.addSecs(599);
    h.vm->startIfNeeded();
    EXPECT_FALSE(h.vm->scanning());
    h.clock = h.clock.addSecs(1);
    h.vm->startIfNeeded();
    EXPECT_TRUE(h.vm->scanning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.vm->scanning(); }, 5000));
    EXPECT_EQ(h.scans, 2);
}

// An edition that needs granted folders refuses to scan without one covering the user's files,
// and forgets the last run; once a folder is granted the next start goes through.
TEST(DuplicatesViewModel, MissingGrantedFolderRaisesTheNeedAndForgetsTheRun)
{
    bool granted = true;
    Harness h(DuplicatesServices{.requiresAuthorizedScanFolders = [] { return true; },
                                 .hasUserScanFolder = [&] { return granted; }});
    h.groups = [] { return std::vector<DuplicateGroup>{group("g", 2'000'000, 2)}; };
    ASSERT_TRUE(h.scanToEnd());
    EXPECT_EQ(h.counter, 2);

    granted = false;
    h.events.clear();
    h.vm->rescan();
    EXPECT_TRUE(h.vm->needsScanFolderAuthorization());
    EXPECT_FALSE(h.vm->scanning());
    EXPECT_EQ(h.vm->groupCount(), 0);
    EXPECT_FALSE(h.vm->lastScan().has_value());
    EXPECT_FALSE(h.counter.has_value());
    EXPECT_EQ(h.events, QStringList{"duplicates_authorization_required"});
    EXPECT_EQ(h.scans, 1);

    granted = true;
    h.vm->startIfNeeded();
    EXPECT_FALSE(h.vm->needsScanFolderAuthorization());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.vm->scanning(); }, 5000));
    EXPECT_EQ(h.scans, 2);
}

// The run's events reach the diagnostic log with their figures.
TEST(DuplicatesViewModel, ScanEventsAreInTheDiagnosticLog)
{
    Harness h(DuplicatesServices{.record = [](DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                                              const DiagnosticMetadata& m) { DiagnosticLog::record(level, category, event, m); }});
    h.groups = [] { return std::vector<DuplicateGroup>{group("g", 2'000'000, 3)}; };
    ASSERT_TRUE(h.scanToEnd());
    DiagnosticLog::store().flush();
    QFile log(DiagnosticLog::store().currentFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    const qsizetype started = text.lastIndexOf(QStringLiteral("duplicates_scan_started"));
    const qsizetype completed = text.lastIndexOf(QStringLiteral("duplicates_scan_completed"));
    ASSERT_GE(started, 0);
    ASSERT_GT(completed, started);
    const QString line = text.mid(completed, text.indexOf(u'\n', completed) - completed);
    for (const char* part : {"group_count=1", "file_count=3", "reclaim_bytes=4000000", "unreadable_directory_count=2",
                             "skipped_hard_link_count=3", "duration_ms=0"})
        EXPECT_TRUE(line.contains(QString::fromUtf8(part))) << line.toStdString() << " lacks " << part;
    EXPECT_TRUE(text.mid(started).contains(QStringLiteral("minimum_bytes=1000000")));
}

// Every move fails: the alert reports them, nothing is recorded, the progress still ends at 1.
TEST(DuplicatesViewModel, AllMovesFailed)
{
    Harness h(DuplicatesServices{.trash = [](const QString& path) {
        return SafeTrash::Result{{}, FileError::posix(EACCES, path)};
    }});
    test::TestHome home;
    const QByteArray data(1'200'000, 'x');
    const QString a = home.write("Documents/a", data), b = home.write("Downloads/a", data);
    h.groups = [&] {
        std::vector<DuplicateGroup> out;
        DuplicateFinder::scan(ScanRules(), std::nullopt, 1, [&](const DuplicateGroup& g) { out.push_back(g); });
        return out;
    };
    ASSERT_TRUE(h.scanToEnd());
    ASSERT_EQ(h.vm->groupCount(), 1);
    // Nothing ticked: nothing happens, not even an event.
    EXPECT_TRUE(h.vm->deleteSelected().isFinished());
    EXPECT_FALSE(h.vm->trashing());
    EXPECT_FALSE(h.events.contains(QStringLiteral("duplicates_trash_started")));
    const DuplicateGroup g = h.vm->groups().at(0);
    h.vm->toggle(g.files[1], g);
    QFuture<void> done = h.vm->deleteSelected();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 10000));
    ASSERT_TRUE(h.vm->trashFailure().has_value());
    EXPECT_EQ(h.vm->trashFailure()->failedCount, 1);
    EXPECT_TRUE(h.vm->trashFailure()->permissionDenied);
    EXPECT_DOUBLE_EQ(h.vm->trashProgress(), 1.0);
    EXPECT_TRUE(h.store->recent().empty());
    EXPECT_EQ(h.vm->selected().size(), 1);
    EXPECT_EQ(h.vm->groupCount(), 1);
    EXPECT_TRUE(h.events.contains(QStringLiteral("duplicate_trash_item_failed")));
    EXPECT_EQ(h.event("duplicates_trash_completed")->at(QStringLiteral("failed_count")), QStringLiteral("1"));
}

// Real copies go to the freedesktop trash, the record is written, progress reads whole percents
// rounded half away from zero, a group keeps its place with two copies left and goes with one.
TEST(DuplicatesViewModel, DeletionMovesCopiesAndRecordsOnce)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    test::TestHome home;
    Harness h;
    const QByteArray big(2'500'000, 'b');
    const QByteArray small(1'200'000, 's');
    const QByteArray other(1'050'000, 'o');
    for (int i = 0; i < 3; ++i)
        home.write(QStringLiteral("Documents/big%1.bin").arg(i), big);
    for (int i = 0; i < 8; ++i)
        home.write(QStringLiteral("Downloads/s%1.bin").arg(i), small);
    home.write("Desktop/o1", other);
    home.write("Desktop/o2", other);
    h.findForReal();
    ASSERT_TRUE(h.scanToEnd());
    // Reclaimable: small 8.4 MB, big 5 MB, other 1.05 MB.
    ASSERT_EQ(h.vm->groupCount(), 3);
    const DuplicateGroup smalls = h.vm->groups().at(0), bigs = h.vm->groups().at(1), others = h.vm->groups().at(2);
    ASSERT_EQ(smalls.files.size(), 8);
    ASSERT_EQ(bigs.files.size(), 3);
    // Eight copies: one big, six small, one of the pair.
    h.vm->toggle(bigs.files[0], bigs);
    for (int i = 0; i < 6; ++i)
        h.vm->toggle(smalls.files[i], smalls);
    h.vm->toggle(others.files[0], others);
    EXPECT_EQ(h.vm->selectedCount(), 8);

    QStringList summaries;
    QObject::connect(h.vm.get(), &DuplicatesViewModel::trashProgressChanged, h.vm.get(),
                     [&] { summaries << h.vm->summary(); });
    QFuture<void> done = h.vm->deleteSelected();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 20000));
    EXPECT_FALSE(h.vm->trashFailure().has_value());
    EXPECT_FALSE(h.vm->trashing());
    // 1/8 reads 13% (12.5 rounded away from zero); the last step 100%.
    ASSERT_GE(summaries.size(), 2);
    EXPECT_EQ(summaries.first(), QStringLiteral("正在移入废纸篓… 13%"));
    EXPECT_EQ(summaries.last(), QStringLiteral("正在移入废纸篓… 100%"));
    EXPECT_EQ(h.vm->summary(), QStringLiteral("已选 0 个副本 · 移入废纸篓 0 KB"));

    // The pair is gone; the small group keeps two copies at its old place, ahead of the big
    // group although it now frees less.
    EXPECT_EQ(ids(h.vm->groups()), (QStringList{smalls.id, bigs.id}));
    EXPECT_EQ(h.vm->groups().at(0).files.size(), 2);
    EXPECT_EQ(h.counter, 4);
    EXPECT_TRUE(h.vm->selected().isEmpty());

    const std::vector<ActivityLog> records = h.store->recent();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, QStringLiteral("删除"));
    EXPECT_EQ(records[0].title, LogText::make(QStringLiteral("删除重复文件 %@ 个副本"), {QStringLiteral("8")}));
    EXPECT_EQ(records[0].detail, LogText::make(QStringLiteral("已移入废纸篓 %@"), {QStringLiteral("10.8 MB")}));
    EXPECT_EQ(records[0].status, QStringLiteral("已移至废纸篓"));
    EXPECT_TRUE(records[0].pathList().contains(QStringLiteral("~/Documents/big0.bin")));

    QProcess list;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    list.setProcessEnvironment(env);
    list.start(QStringLiteral("trash-list"), {});
    if (list.waitForFinished(30000) && list.exitCode() == 0) {
        const QString out = QString::fromUtf8(list.readAllStandardOutput());
        EXPECT_TRUE(out.contains(u' ' + home.file("Documents/big0.bin") + u'\n')) << out.toStdString();
        EXPECT_TRUE(out.contains(u' ' + home.file("Desktop/o1") + u'\n')) << out.toStdString();
        EXPECT_EQ(out.count(u'\n'), 8);
    } else {
        std::printf("trash-list not checked\n");
    }
}

// One 2.5 MB copy: the record's arguments are "1" and "2.5 MB".
TEST(DuplicatesViewModel, RecordOfOneCopy)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    test::TestHome home;
    Harness h;
    const QByteArray data(2'500'000, 'q');
    home.write("Documents/q", data);
    home.write("Music/q", data);
    h.findForReal();
    ASSERT_TRUE(h.scanToEnd());
    const DuplicateGroup g = h.vm->groups().at(0);
    h.vm->toggle(g.files[1], g);
    QFuture<void> done = h.vm->deleteSelected();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 10000));
    const std::vector<ActivityLog> records = h.store->recent();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, QStringLiteral("删除重复文件 %@ 个副本") + QChar(0x1F) + QStringLiteral("1"));
    EXPECT_EQ(records[0].detail, QStringLiteral("已移入废纸篓 %@") + QChar(0x1F) + QStringLiteral("2.5 MB"));
    EXPECT_EQ(h.vm->groupCount(), 0);
    EXPECT_FALSE(QFile::exists(home.file("Music/q")));
    EXPECT_TRUE(QFile::exists(home.file("Documents/q")));
}

// A group is titled after its first remaining copy: trashing the copy it was named after moves
// the title (the row's shown name too) to the next one; trashing another copy leaves it.
TEST(DuplicatesViewModel, GroupTitleFollowsTheRemainingCopies)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    struct Case {
        const char* name;
        int trashed;  // position of the trashed copy in the group's path order
        const char* title;
    };
    const std::vector<Case> cases{
        {"the first copy goes", 0, "photo-2026.jpg"},
        {"a later copy goes", 2, "photo-2026 (1).jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestHome home;
        Harness h;
        const QByteArray data(1'500'000, 'p');
        home.write("Documents/photo-2026 (1).jpg", data);
        home.write("Downloads/photo-2026.jpg", data);
        home.write("Pictures/photo-2026.jpg", data);
        h.findForReal();
        ASSERT_TRUE(h.scanToEnd());
        ASSERT_EQ(h.vm->groupCount(), 1);
        const DuplicateGroup g = h.vm->groups().at(0);
        ASSERT_EQ(g.files.size(), 3);
        ASSERT_EQ(g.name(), QStringLiteral("photo-2026 (1).jpg"));
        h.vm->toggle(g.files[c.trashed], g);
        QFuture<void> done = h.vm->deleteSelected();
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 10000));
        ASSERT_FALSE(h.vm->trashFailure().has_value());
        ASSERT_EQ(h.vm->groupCount(), 1);
        EXPECT_EQ(h.vm->groups().at(0).name(), QString::fromUtf8(c.title));
        auto* model = qobject_cast<QAbstractItemModel*>(h.vm->groupModel());
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->data(model->index(0, 0), DuplicateGroupListModel::NameRole).toString(), QString::fromUtf8(c.title));
    }
}

// The program ends (a quit at logout) while copies are being moved: the main thread never takes
// the result, and the view model goes at once. What was moved still gets its record.
TEST(DuplicatesViewModel, AQuitDuringTheMovesKeepsTheirRecord)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    test::TestHome home;
    QSemaphore entered;
    QSemaphore release;
    Harness h(DuplicatesServices{.trash = [&](const QString& path) {
        entered.release();
        test::passGate(release);
        return SafeTrash::trash(path);
    }});
    const QByteArray data(1'200'000, 'q');
    for (const char* path : {"Documents/q", "Music/q", "Movies/q"})
        home.write(QLatin1String(path), data);
    h.findForReal();
    ASSERT_TRUE(h.scanToEnd());
    const DuplicateGroup g = h.vm->groups().at(0);
    h.vm->toggle(g.files[1], g);
    h.vm->toggle(g.files[2], g);
    h.vm->deleteSelected();
    ASSERT_TRUE(entered.tryAcquire(1, 10000));
    release.release(2);
    h.vm.reset();  // no turn of the event loop in between

    const std::vector<ActivityLog> records = h.store->recent();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, QStringLiteral("删除重复文件 %@ 个副本") + QChar(0x1F) + QStringLiteral("2"));
    EXPECT_EQ(records[0].pathList().size(), 2);
    EXPECT_TRUE(QFile::exists(g.files[0].url));  // the kept copy
}

// A copy edited since the scan, or one whose kept copy was deleted, is not moved: it stays in
// its group and the alert names it.
TEST(DuplicatesViewModel, CopiesChangedSinceTheScanStay)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    struct Case {
        const char* name;
        std::function<void(const test::TestHome&)> meddle;
    };
    const std::vector<Case> cases{
        {"the copy was rewritten with other bytes",
         [](const test::TestHome& home) { home.write("Music/q", QByteArray(2'000'000, 'Z')); }},
        {"the copy was touched", [](const test::TestHome& home) {
             struct utimbuf times {1'000'000, 1'000'000};
             ::utime(home.file("Music/q").toUtf8(), &times);
         }},
        {"the kept copy was edited and its time put back", [](const test::TestHome& home) {
             struct stat before {};
             ::stat(home.file("Documents/q").toUtf8(), &before);
             home.write("Documents/q", QByteArray(2'000'000, 'E'));
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ::utimensat(AT_FDCWD, home.file("Documents/q").toUtf8(), times, 0);
         }},
        {"the kept copy was deleted", [](const test::TestHome& home) { QFile::remove(home.file("Documents/q")); }},
        {"the kept copy was replaced", [](const test::TestHome& home) {
             QFile::copy(home.file("Music/q"), home.file("Documents/q.new"));
             ::rename(home.file("Documents/q.new").toUtf8(), home.file("Documents/q").toUtf8());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestHome home;
        Harness h;
        const QByteArray data(2'000'000, 'q');
        home.write("Documents/q", data);
        home.write("Music/q", data);
        h.findForReal();
        ASSERT_TRUE(h.scanToEnd());
        const DuplicateGroup g = h.vm->groups().at(0);
        h.vm->toggle(g.files[1], g);  // ~/Music/q goes, ~/Documents/q stays
        c.meddle(home);
        QFuture<void> done = h.vm->deleteSelected();
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 10000));
        EXPECT_TRUE(QFile::exists(home.file("Music/q")));
        ASSERT_TRUE(h.vm->trashFailure().has_value());
        EXPECT_EQ(h.vm->trashFailure()->failedCount, 1);
        EXPECT_FALSE(h.vm->trashFailure()->permissionDenied);
        EXPECT_EQ(h.vm->trashFailure()->firstMessage,
                  QStringLiteral("「~/Music/q」在扫描后已改变，未移入废纸篓。请重新扫描。"));
        EXPECT_EQ(h.vm->groupCount(), 1);
        EXPECT_TRUE(h.store->recent().empty());
        // The report still up when the language changes reads in the new one, and says so.
        QSignalSpy announced(h.vm.get(), &DuplicatesViewModel::trashFailureChanged);
        language.set(QStringLiteral("de"));
        EXPECT_EQ(announced.count(), 1);
        EXPECT_EQ(h.vm->trashFailure()->firstMessage,
                  LocalizationManager::shared().format(QStringLiteral("「%@」在扫描后已改变，未移入废纸篓。请重新扫描。"),
                                                       {QStringLiteral("~/Music/q")}));
        EXPECT_TRUE(h.vm->trashFailure()->firstMessage.contains(QStringLiteral("~/Music/q")));
        EXPECT_FALSE(h.vm->trashFailure()->firstMessage.contains(QStringLiteral("扫描")));
        language.set(QStringLiteral("zh-Hans"));
    }
}

// The check at the move, on three copies of which ~/Music/q goes: a copy replaced by a link to
// where its file went is not that file (the link would go, reported as the file); one kept copy
// still as scanned is enough, however the other one changed; with none, nothing goes.
TEST(DuplicatesViewModel, TheCheckAtTheMoveLooksAtTheEntryAndAtEveryKeptCopy)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    struct Case {
        const char* name;
        std::function<void(const test::TestHome&)> meddle;
        bool moved;
    };
    const auto rewrite = [](const test::TestHome& home, const char* path) { home.write(QLatin1String(path), QByteArray(2'000'000, 'Z')); };
    const std::vector<Case> cases{
        {"the copy was replaced by a link to its own file, moved aside",
         [](const test::TestHome& home) {
             ::rename(home.file("Music/q").toUtf8(), home.file("Music/q.aside").toUtf8());
             ::symlink(home.file("Music/q.aside").toUtf8(), home.file("Music/q").toUtf8());
         },
         false},
        {"one of two kept copies changed", [&](const test::TestHome& home) { rewrite(home, "Documents/q"); }, true},
        {"both kept copies changed",
         [&](const test::TestHome& home) {
             rewrite(home, "Documents/q");
             rewrite(home, "Movies/q");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestHome home;
        Harness h;
        const QByteArray data(2'000'000, 'q');
        for (const char* path : {"Documents/q", "Movies/q", "Music/q"})
            home.write(QLatin1String(path), data);
        h.findForReal();
        ASSERT_TRUE(h.scanToEnd());
        ASSERT_EQ(h.vm->groupCount(), 1);
        const DuplicateGroup g = h.vm->groups().at(0);
        ASSERT_EQ(g.files.size(), 3);
        const auto music = std::find_if(g.files.begin(), g.files.end(),
                                        [&](const DuplicateFileRef& f) { return f.url == home.file("Music/q"); });
        ASSERT_NE(music, g.files.end());
        h.vm->toggle(*music, g);
        c.meddle(home);
        QFuture<void> done = h.vm->deleteSelected();
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 10000));
        struct stat st {};
        const bool entryThere = ::lstat(home.file("Music/q").toUtf8(), &st) == 0;
        EXPECT_EQ(entryThere, !c.moved);
        EXPECT_EQ(h.vm->trashFailure().has_value(), !c.moved);
        EXPECT_EQ(h.store->recent().size(), c.moved ? 1u : 0u);
        // What the Trash got: the scanned file itself, or nothing at all.
        const QStringList trashed = QDir(home.file(".local/share/Trash/files")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        EXPECT_EQ(trashed.size(), c.moved ? 1 : 0) << trashed.join(u',').toStdString();
        if (c.moved) {
            const QString inTrash = home.file(".local/share/Trash/files/") + trashed.value(0);
            ASSERT_EQ(::lstat(inTrash.toUtf8(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(std::uint64_t(st.st_ino), music->inode);
        }
        EXPECT_TRUE(QFile::exists(home.file("Documents/q")));
        EXPECT_TRUE(QFile::exists(home.file("Movies/q")));
    }
}

// A rescan while a huge file is being read: the old run lets go, and nothing of it shows up.
TEST(DuplicatesViewModel, RescanWhileAHugeFileIsReadDropsTheOldRun)
{
    test::TestHome home;
    const qint64 huge = 5'000'000'000;
    for (const char* name : {"Documents/disk.img", "Downloads/disk.img"}) {
        QFile f(home.file(QString::fromUtf8(name)));
        QDir().mkpath(QFileInfo(f).absolutePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(huge));  // sparse: all zeros, nothing written
    }
    // Every run's groups, every run that has returned, and every file opened for reading.
    std::atomic<int> scans{0}, returned{0}, groupsSent{0}, opened{0};
    Harness h(DuplicatesServices{.scan = [&](const ScanRules& rules, const std::optional<QStringList>& roots,
                                             std::int64_t minSize, const DuplicateFinder::Emit& onGroup,
                                             const std::atomic<bool>& cancelled) {
        ++scans;
        DuplicateFinder::Options options;
        options.cancelFlag = &cancelled;
        options.open = [&opened](const char* path, int flags) {
            ++opened;
            return ::open(path, flags);
        };
        const auto result = DuplicateFinder::scan(rules, roots, minSize, [&](const DuplicateGroup& g) {
            ++groupsSent;
            onGroup(g);
        }, options);
        ++returned;
        return result;
    }});
    test::QueuedCalls calls(h.vm.get());
    h.vm->rescan();
    // The first 64 KiB of both copies, then the whole of one: the third file opened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.load() >= 3; }, 20000));
    ASSERT_TRUE(h.vm->scanning());
    QFile::remove(home.file("Downloads/disk.img"));
    h.vm->rescan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.vm->scanning(); }, 20000));
    // Both runs have returned and everything they sent (their groups and their ends) has been
    // taken: only then does it show what the old run left.
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned.load() == 2; }, 20000));
    ASSERT_TRUE(calls.waitUntilTaken(groupsSent.load() + 2));
    EXPECT_EQ(h.vm->groupCount(), 0);
    EXPECT_EQ(h.counter, 0);
    EXPECT_EQ(scans.load(), 2);
}
