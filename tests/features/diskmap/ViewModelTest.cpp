// The disk map view model with a fake clock, a scripted helper and scans it can hold back:
// freshness, the tree and zoom kept over a rescan, cancelling, the whole disk's remainder and
// the other accounts' figure, and opening folders.
#include "features/diskmap/DiskMapViewModel.h"
#include "features/diskmap/TreemapItem.h"

#include "QtPrinters.h"
#include "QueuedCalls.h"
#include "ScopedLanguage.h"
#include "TestHome.h"
#include "core/UserPaths.h"
#include "GateDeadline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

using namespace hl;
using namespace hl::diskmap;
using OU = DiskMapViewModel::OtherUsers;

namespace {

// A scan the test lets finish; meanwhile it may send partial trees and progress counts.
struct Gate {
    // Guards the flag, the counter and the options, which the scan's thread and the test both
    // touch.
    std::mutex mutex;
    std::condition_variable cv;
    // Open from the start, so a scan runs straight through unless the test calls close() before
    // starting it.
    bool open = true;
    int started = 0;
    // Runs on the scan's thread before it waits at the gate, and without the mutex held.
    std::function<void(const Scanner::Progress&, const Scanner::Partial&)> during;
    std::function<NodePtr(const std::vector<std::string>&)> fake;  // else the real scanner
    ScanOptions lastOptions;

    // Needs no notify: closing only makes a scan that reaches the gate later wait there.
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

// The size is taken as given and not summed from the children, so a caller keeps the two in step,
// as in a root of 600 over one child of 600.
NodePtr node(const std::string& key, std::int64_t bytes, std::vector<NodePtr> children = {}, bool absolute = false)
{
    auto n = std::make_shared<Node>();
    n->key = key;
    n->absolute = absolute;
    n->bytes = bytes;
    n->children = std::move(children);
    return n;
}

struct Fixture {
    test::TestHome home;
    // Stands still unless a test moves it, so a limit in seconds can be met exactly however long a
    // scan really takes.
    QDateTime clock = QDateTime(QDate(2026, 5, 6), QTime(7, 8), Qt::UTC);
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    // Callbacks of measurements asked for and not yet answered, oldest first; answer() takes them
    // from the front.
    std::vector<std::function<void(OtherUsersOutcome)>> pendingMeasures;
    // The flag passed with each measurement, kept after the answer too.
    std::vector<bool> measureFlags;
    QStringList events;
    // Read at each call, so a test can change it between scans; nullopt stands for a disk whose
    // figure is unknown.
    std::optional<std::int64_t> used = 1000;
    QStringList opened, revealed;
    int loginItemsOpened = 0;
    // Declared last and so destroyed first, while the clock, the lists and the counters that its
    // services reach through `this` are still alive.
    std::unique_ptr<DiskMapViewModel> vm;

    explicit Fixture(bool defaultUsed = false)
    {
        // Two files of 29,000 bytes together, which the size and count checks of a real scan rely
        // on.
        home.write(QStringLiteral("a/b/file"), QByteArray(20000, 'x'));
        home.write(QStringLiteral("c/file"), QByteArray(9000, 'y'));
        DiskMapServices s;
        s.now = [this] { return clock; };
        // The scan captures its own pointer to the gate instead of `this`: its thread may outlive
        // the fixture, and the gate's use count tells when that thread has let go.
        auto g = gate;
        s.scan = [g](const std::vector<std::string>& roots, const QString& name, const ScanOptions& options,
                     const std::function<bool()>& cancelled, const Scanner::Progress& progress,
                     const Scanner::Partial& partial) {
            {
                // Held only for the bookkeeping and released before the callback, so a callback
                // that takes long does not block close() or release().
                std::unique_lock lock(g->mutex);
                ++g->started;
                g->lastOptions = options;
            }
            // Comes before the wait, so partial trees and counts reach the view model while the
            // scan is still held.
            if (g->during)
                g->during(progress, partial);
            {
                std::unique_lock lock(g->mutex);
                // The deadline lets the thread go on by itself if a test fails before it opens the
                // gate.
                const auto until = std::chrono::steady_clock::now() + test::gateDeadline;
                // Cancelling does not notify the condition variable, so the wait wakes every 20 ms
                // to ask again.
                while (!g->open && !cancelled() && std::chrono::steady_clock::now() < until)
                    g->cv.wait_for(lock, std::chrono::milliseconds(20));
            }
            // A fake tree is returned even when the scan was cancelled, so dropping it is left to
            // the view model.
            if (g->fake) {
                ScanResult r;
                r.root = g->fake(roots);
                return r;
            }
            return Scanner::scan(roots, name, options, cancelled, progress, partial);
        };
        // With defaultUsed the service is left as DiskMapServices has it, so the used figure does
        // not come from the fixture.
        if (!defaultUsed)
            s.volumeUsedBytes = [this] { return used; };
        // Nothing is answered here; the callback is stored, and the test decides whether the
        // answer comes before the walk ends, after it or not at all.
        s.measureOtherUsers = [this](bool reg, std::function<void(OtherUsersOutcome)> done) {
            measureFlags.push_back(reg);
            pendingMeasures.push_back(std::move(done));
        };
        s.openFolder = [this](const QString& p) {
            opened << p;
            return true;
        };
        s.reveal = [this](const QString& p) { revealed << p; };
        s.openLoginItems = [this] { ++loginItemsOpened; };
        s.record = [this](DiagnosticLevel, DiagnosticCategory, const QString& e, const DiagnosticMetadata&) { events << e; };
        vm = std::make_unique<DiskMapViewModel>(std::move(s));
    }

    // The macro runs the event loop while it waits, which the scan's thread needs for its calls to
    // be taken by the view model.
    void waitDone() { QTRY_VERIFY_WITH_TIMEOUT(!vm->scanning(), 20000); }
    int count(const char* event) const { return int(events.count(QString::fromUtf8(event))); }
    // The callback is taken out of the list before it is called, so the list is already in order
    // if the call asks for another measurement.
    void answer(OtherUsersOutcome outcome)
    {
        ASSERT_FALSE(pendingMeasures.empty());
        auto done = std::move(pendingMeasures.front());
        pendingMeasures.erase(pendingMeasures.begin());
        done(outcome);
    }
};

OtherUsersOutcome measured(std::int64_t bytes, int users)
{
    OtherUsersOutcome o;
    o.kind = OtherUsersOutcome::Kind::measured;
    o.bytes = bytes;
    o.userCount = users;
    return o;
}

}  // namespace

TEST(DiskMapViewModel, ScansWhenDueAndNotBefore)
{
    Fixture f;
    f.vm->startIfNeeded();
    EXPECT_TRUE(f.vm->scanning());
    f.vm->startIfNeeded();  // while scanning: nothing more
    f.waitDone();
    // The second startIfNeeded() came during the scan and added none.
    EXPECT_EQ(f.gate->started, 1);
    EXPECT_EQ(f.count("disk_map_scan_started"), 1);
    EXPECT_EQ(f.count("disk_map_scan_completed"), 1);
    EXPECT_GT(f.vm->rootBytes(), 29000);
    EXPECT_EQ(f.vm->rootFileCount(), 2);

    // The limit is 600 seconds: at 599 the result still counts as fresh, and one second more makes
    // it due.
    f.clock = f.clock.addSecs(599);
    f.vm->startIfNeeded();
    EXPECT_FALSE(f.vm->scanning());
    f.clock = f.clock.addSecs(1);
    f.vm->startIfNeeded();
    EXPECT_TRUE(f.vm->scanning());
    f.waitDone();
    // Another scope scans at once, fresh or not.
    f.gate->fake = [](const std::vector<std::string>&) { return node("/", 10, {}, true); };
    f.vm->setScope(DiskMapViewModel::Scope::wholeDisk);
    f.vm->startIfNeeded();
    EXPECT_TRUE(f.vm->scanning());
    f.waitDone();
    // The first scan, the one after 600 seconds and the one for the new scope.
    EXPECT_EQ(f.gate->started, 3);
}

TEST(DiskMapViewModel, ARescanKeepsTheTreeAndTheZoomUntilTheNewTreeArrives)
{
    Fixture f;
    f.vm->rescan();
    f.waitDone();
    const std::string a = (f.home.path() + QStringLiteral("/a")).toStdString();
    f.vm->appendToDrillPath({a, a + "/b"});
    // The root's own crumb and the two folders of the drill path.
    ASSERT_EQ(f.vm->breadcrumbs().size(), 3u);
    // Kept to compare by pointer: the same tree object must stay in place, not just an equal one.
    const NodePtr before = f.vm->result().root;

    // Closed before the rescan, so the new scan sends its partial tree and counts and then stays
    // held while the state is checked.
    f.gate->close();
    f.gate->during = [](const Scanner::Progress& progress, const Scanner::Partial& partial) {
        partial(node("partial", 1, {}, true));
        progress(4000);
        progress(2000);  // hops from threads arrive out of order
    };
    // Set up before the rescan so that it sees each call the scan queues: one partial tree and two
    // counts make the three waited for below.
    test::QueuedCalls calls(f.vm.get());
    f.vm->rescan();
    // The partial tree and both counts have been taken.
    ASSERT_TRUE(calls.waitUntilTaken(3));
    EXPECT_TRUE(f.vm->scanning());
    EXPECT_EQ(f.vm->result().root, before);  // no partial tree replaces the kept one
    EXPECT_FALSE(f.vm->resultIsPartial());
    EXPECT_EQ(f.vm->drillPath().size(), 2u);
    // The highest count stays although 2000 came last, so the figure shown never runs backwards.
    EXPECT_EQ(f.vm->processedCount(), 4000);

    // The zoomed folder goes: the drill path is cut to what still resolves.
    QDir(f.home.path() + QStringLiteral("/a/b")).removeRecursively();
    // The scanner reads the disk only once the gate opens, so it meets this change. Folder a still
    // holds a file and resolves, while a/b is gone: a path of two entries becomes one.
    f.home.write(QStringLiteral("a/other"), QByteArray(5000, 'z'));
    f.gate->during = {};
    f.gate->release();
    f.waitDone();
    EXPECT_NE(f.vm->result().root, before);
    EXPECT_EQ(f.vm->drillPath(), std::vector<std::string>{a});
    EXPECT_EQ(f.vm->currentId(), a);
}

TEST(DiskMapViewModel, PartialTreesOfAFirstScanAndCancelling)
{
    Fixture f;
    // Each scan holds the gate until its thread is done, after anything it sent.
    const long idle = f.gate.use_count();
    // Nothing to cancel: no event.
    f.vm->cancel();
    EXPECT_EQ(f.count("disk_map_scan_cancelled"), 0);

    f.gate->close();
    f.gate->during = [](const Scanner::Progress&, const Scanner::Partial& partial) { partial(node("/p", 5, {}, true)); };
    f.vm->rescan();
    // The partial tree is taken in the event loop, so it has to be waited for; the closed gate
    // keeps the scan from finishing meanwhile.
    QTRY_VERIFY(f.vm->resultIsPartial());
    EXPECT_EQ(f.vm->result().root->key, "/p");
    f.vm->cancel();
    // Holds as soon as cancel() returns, without waiting for the scan's thread to stop.
    EXPECT_FALSE(f.vm->scanning());
    EXPECT_FALSE(f.vm->hasResult());  // a first scan cancelled leaves no tree
    EXPECT_EQ(f.count("disk_map_scan_cancelled"), 1);
    f.gate->release();
    // Without this wait the two checks below could pass merely because the stopped thread had not
    // got to its end yet.
    ASSERT_TRUE(test::workersEnded(f.gate, idle, f.vm.get()));
    EXPECT_FALSE(f.vm->hasResult());  // nor does the stopped run publish later
    EXPECT_EQ(f.count("disk_map_scan_completed"), 0);

    // Cancelling a refresh keeps the finished tree.
    f.gate->during = {};
    f.vm->rescan();
    f.waitDone();
    const NodePtr finished = f.vm->result().root;
    f.gate->close();
    f.vm->rescan();
    // No event loop runs between the two calls, so the refresh is cancelled before anything it
    // sent could be taken.
    f.vm->cancel();
    EXPECT_EQ(f.vm->result().root, finished);
    EXPECT_FALSE(f.vm->scanning());
    f.gate->release();
}

TEST(DiskMapViewModel, TheWholeDiskAddsOtherUsersAndTheRest)
{
    Fixture f;
    // Also checks that the whole disk is walked from the one root "/".
    f.gate->fake = [](const std::vector<std::string>& roots) {
        EXPECT_EQ(roots, std::vector<std::string>{"/"});
        return node("/", 600, {node("usr", 600)}, true);
    };
    f.vm->setScope(DiskMapViewModel::Scope::wholeDisk);
    struct Case {
        std::optional<std::int64_t> used;
        std::optional<OtherUsersOutcome> outcome;  // answered before the walk ends
        std::vector<std::int64_t> children;
        std::int64_t rootBytes;
        std::int64_t overcount;
    };
    // Used space less the walked 600 and the other accounts' 100 leaves a rest of 300, and the
    // children are ordered by size. A measured 0 gets no node, so the rest is 400. With 500 used
    // there is no rest: the root stays at 600 and the overcount is 100. An unknown used figure
    // adds nothing.
    for (const Case& c : {Case{1000, measured(100, 2), {600, 300, 100}, 1000, 0},
                          Case{1000, measured(0, 0), {600, 400}, 1000, 0},
                          Case{1000, std::nullopt, {600, 400}, 1000, 0},
                          Case{500, std::nullopt, {600}, 600, 100},
                          Case{std::nullopt, std::nullopt, {600}, 600, 0}}) {
        f.used = c.used;
        // Held so that an answer given below surely arrives before the walk ends.
        f.gate->close();
        f.vm->rescan();
        EXPECT_EQ(f.vm->otherUsers(), OU::measuring);
        EXPECT_EQ(f.measureFlags.back(), false);  // the silent attempt
        if (c.outcome)
            f.answer(*c.outcome);
        f.gate->release();
        f.waitDone();
        std::vector<std::int64_t> bytes;
        for (const NodePtr& n : f.vm->result().root->children)
            bytes.push_back(n->bytes);
        EXPECT_EQ(bytes, c.children);
        EXPECT_EQ(f.vm->rootBytes(), c.rootBytes);
        EXPECT_EQ(f.vm->wholeDiskOvercount(), c.overcount);
        EXPECT_EQ(f.vm->wholeDiskUsedBytes(), c.used);
        // Drops callbacks left unanswered, since answer() would otherwise call one from an earlier
        // round.
        f.pendingMeasures.clear();
    }
    // The figure arriving after the walk rebuilds the tree without a new walk.
    f.vm->setOtherUsers(OU::notApplicable);
    f.used = 1000;
    f.vm->rescan();
    f.waitDone();
    const int walks = f.gate->started;
    // Now 1000 - 600 - 250 leaves 150, so the other accounts come before the rest, the reverse of
    // the first case above.
    f.answer(measured(250, 3));
    EXPECT_EQ(f.gate->started, walks);
    EXPECT_EQ(f.vm->result().root->children[1]->key, otherUsersNodeId);
    EXPECT_EQ(f.vm->result().root->children[1]->bytes, 250);
    EXPECT_EQ(f.vm->result().root->children[2]->key, systemNodeId);
    EXPECT_EQ(f.vm->rootBytes(), 1000);
    EXPECT_EQ(f.vm->otherUsersCount(), 3);

    // Arriving while the home folder is shown: only the status changes.
    f.gate->fake = {};
    // The status is reset at once, before the home scan has finished.
    f.vm->chooseHome();
    EXPECT_EQ(f.vm->otherUsers(), OU::notApplicable);
    f.waitDone();
    f.vm->measureOtherUsers(true);
    const NodePtr homeTree = f.vm->result().root;
    // The size differs from the earlier 250, so a tree rebuilt by mistake would be a new object
    // and fail the pointer check.
    f.answer(measured(999, 1));
    EXPECT_EQ(f.vm->otherUsers(), OU::measured);
    EXPECT_EQ(f.vm->result().root, homeTree);
}

TEST(DiskMapViewModel, TheWholeDiskUsedIsWhatDfCallsUsed)
{
    Fixture f(/*defaultUsed=*/true);
    // Keeps the real disk from being walked; the gate still records the options the walk was
    // given, which are checked at the end.
    f.gate->fake = [](const std::vector<std::string>&) { return node("/", 1, {}, true); };
    f.vm->chooseWholeDisk();
    f.waitDone();
    QProcess df;
    df.start(QStringLiteral("df"), {QStringLiteral("-B1"), QStringLiteral("--output=used"), QStringLiteral("/")});
    df.waitForFinished();
    // df prints a heading first, so the figure is on the second line, at index 1.
    const qint64 expected = QString::fromUtf8(df.readAllStandardOutput()).split(u'\n').value(1).trimmed().toLongLong();
    ASSERT_TRUE(f.vm->wholeDiskUsedBytes());
    // Other programs write meanwhile: the same figure within a little.
    EXPECT_NEAR(double(*f.vm->wholeDiskUsedBytes()), double(expected), 256.0 * 1024 * 1024);
    // The walk leaves out the fixed places and the other accounts' homes.
    for (const char* p : {"/proc", "/sys", "/run", "/dev", "/Volumes"})
        EXPECT_TRUE(f.gate->lastOptions.excludedPaths.count(p)) << p;
}

TEST(DiskMapViewModel, HelperOutcomesBecomeStatuses)
{
    using K = OtherUsersOutcome::Kind;
    struct Case {
        K kind;
        bool reg;
        OU status;
        // How often the login items settings are opened, which is also the expected count of the
        // event.
        int login;
    };
    // The flag decides between equal outcomes: an approval still required opens the settings only
    // when it is true, and an unavailable helper reads as needing approval when it is false.
    for (const Case& c : {Case{K::approvalRequired, false, OU::needsApproval, 0}, Case{K::approvalRequired, true, OU::needsApproval, 1},
                          Case{K::applicationLocationRequired, true, OU::unavailable, 0},
                          Case{K::updateRequired, false, OU::needsApproval, 0}, Case{K::updateRequired, true, OU::unavailable, 0},
                          Case{K::unavailable, false, OU::needsApproval, 0}, Case{K::unavailable, true, OU::unavailable, 0}}) {
        // New for each case, so the counters start at 0 and no earlier status remains.
        Fixture f;
        f.vm->measureOtherUsers(c.reg);
        EXPECT_EQ(f.vm->otherUsers(), OU::measuring);
        OtherUsersOutcome o;
        o.kind = c.kind;
        f.answer(o);
        EXPECT_EQ(f.vm->otherUsers(), c.status) << int(c.kind) << c.reg;
        EXPECT_EQ(f.loginItemsOpened, c.login);
        EXPECT_EQ(f.count("privileged_helper_settings_opened"), c.login);
    }
    // A helper that never answers leaves the status at measuring; the map is not held up.
    Fixture silent;
    silent.gate->fake = [](const std::vector<std::string>&) { return node("/", 1, {}, true); };
    silent.vm->chooseWholeDisk();
    silent.waitDone();
    EXPECT_EQ(silent.vm->otherUsers(), OU::measuring);
    EXPECT_TRUE(silent.vm->hasResult());
}

TEST(DiskMapViewModel, ASymlinkedHomeIsScannedAsItsRealFolder)
{
    test::TestHome real;
    real.write(QStringLiteral("Documents/big"), QByteArray(50000, 'q'));
    QTemporaryDir links;
    const QString link = links.path() + QStringLiteral("/home-link");
    ASSERT_TRUE(QFile::link(real.path(), link));
    // The home is a link only while the view model is built; home() must give the canonical folder
    // behind it.
    UserPaths::overrideHomeForTesting(link);
    DiskMapViewModel vm;
    UserPaths::overrideHomeForTesting(real.path());
    EXPECT_EQ(vm.home(), QFileInfo(real.path()).canonicalFilePath());
    vm.rescan();
    QTRY_VERIFY_WITH_TIMEOUT(!vm.scanning(), 20000);
    // The file holds 50,000 bytes, far more than a link by itself, so the scan must have gone into
    // the folder.
    EXPECT_GT(vm.currentBytes(), 40000);
    ASSERT_FALSE(vm.result().root->children.empty());
    EXPECT_EQ(vm.result().root->children.front()->rawName(), "Documents");
}

TEST(DiskMapViewModel, OpeningAndRevealingTouchOnlyRealItems)
{
    Fixture f;
    f.vm->rescan();
    f.waitDone();
    const std::string a = (f.home.path() + QStringLiteral("/a")).toStdString();
    // Only the kind is set: the call is judged by that, the path and what lies on the disk now.
    Node dir;
    dir.kind = NodeKind::directory;
    f.vm->openInFinder(dir, a);
    EXPECT_EQ(f.opened, QStringList{QString::fromStdString(a)});
    // A folder swapped for a file (or a link) meanwhile is not opened.
    QDir(QString::fromStdString(a)).removeRecursively();
    // The link leads to a real folder, so a check that followed links would open it.
    ASSERT_TRUE(QFile::link(f.home.path() + QStringLiteral("/c"), QString::fromStdString(a)));
    f.vm->openInFinder(dir, a);
    Node file;
    file.kind = NodeKind::file;
    f.vm->openInFinder(file, f.home.file(QStringLiteral("c/file")).toStdString());
    Node aggregate;
    aggregate.kind = NodeKind::aggregate;
    f.vm->openInFinder(aggregate, systemNodeId);
    f.vm->openInFinder(dir, "");
    // Still the one from before the swap: the link, the file, the aggregate and the empty path
    // added none.
    EXPECT_EQ(f.opened.size(), 1);
    f.vm->reveal(systemNodeId);
    f.vm->reveal("");
    f.vm->reveal(a);
    // Revealing accepts the link that opening refused; only the aggregate's id and the empty path
    // are passed over.
    EXPECT_EQ(f.revealed, QStringList{QString::fromStdString(a)});
}

// The hover line's size and share are both in the interface language's number style, whatever
// the process locale: never "440,4 MB · 14.7%".
TEST(DiskMapViewModel, HoverFiguresTakeTheInterfaceLanguagesNumbers)
{
    // The share is 440.4 million of 3,000 million, 14.68%, rounded to 14.7.
    struct Case {
        const char* code;
        const char* text;
    } cases[] = {
        {"fr", "· 440,4 MB · 14,7%"},
        {"de", "· 440,4 MB · 14,7%"},
        {"ru", "· 440,4 MB · 14,7%"},
        {"en", "· 440.4 MB · 14.7%"},
        {"zh-Hans", "· 440.4 MB · 14.7%"},
    };
    // A default-built QLocale is a copy of the current default; it is put back below because
    // setDefault() acts on the whole process and would reach later tests.
    const QLocale saved;
    for (const char* process : {"C", "de_DE", "en_US"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(process)));
        for (const Case& c : cases)
            EXPECT_EQ(TreemapItem::figuresText(440'400'000, 3'000'000'000, QString::fromLatin1(c.code)),
                      QString::fromUtf8(c.text))
                << c.code << " in a process of locale " << process;
    }
    QLocale::setDefault(saved);
    // An empty map has no share to speak of.
    EXPECT_EQ(TreemapItem::figuresText(0, 0, QStringLiteral("fr")), QStringLiteral("· 0 KB · 0,0%"));
}

// The map's counts (files, items checked, the folded rest, days since the scan) are grouped as
// the interface language groups digits, whatever the process locale, and still take the
// language's plural form for their number: never "1.234.567" in an English interface, nor
// "1 005 объекта" where Russian says "объектов".
TEST(DiskMapViewModel, CountsTakeTheInterfaceLanguagesNumbers)
{
    // The numbers are chosen for Russian plurals: 1005 takes the form for many and 1001 the
    // singular, so grouping the digits must not lose the number itself.
    struct Case {
        const char* code;
        const char* count;
        const char* others;
        const char* updated;
    } cases[] = {
        {"fr", "1\u202F234\u202F567", "1\u202F005 autres éléments", "Mis à jour il y a 1\u202F001 jours"},
        {"de", "1.234.567", "1.005 weitere Elemente", "Aktualisiert vor 1.001 Tagen"},
        {"ru", "1\u00A0234\u00A0567", "Ещё 1\u00A0005 объектов", "Обновлено 1\u00A0001 день назад"},
        {"en", "1,234,567", "1,005 other items", "Updated 1,001 days ago"},
        {"zh-Hans", "1,234,567", "其他 1,005 项", "更新于 1,001 天前"},
    };
    Fixture f;
    f.vm->rescan();
    f.waitDone();
    // Moved after the scan has finished, so the result is exactly 1001 days old.
    f.clock = f.clock.addDays(1001);
    Tile others;
    others.isOther = true;
    others.otherCount = 1005;
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    const QLocale saved;
    for (const char* process : {"C", "de_DE", "en_US"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(process)));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.code) + " in a process of locale " + process);
            // Changed on the same view model and tile, so each text must be made anew for the
            // language of the moment.
            language.set(QString::fromLatin1(c.code));
            EXPECT_EQ(f.vm->countText(1'234'567), QString::fromUtf8(c.count));
            EXPECT_EQ(TreemapItem::title(others), QString::fromUtf8(c.others));
            EXPECT_EQ(f.vm->updatedText(), QString::fromUtf8(c.updated));
        }
    }
    QLocale::setDefault(saved);
}
