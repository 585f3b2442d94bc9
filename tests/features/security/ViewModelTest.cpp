// The security view model over scans and removals it can hold back, a fixed clock, a pack it can
// swap and an activity history of its own: when a scan is due, older runs dropped, the risk count
// and the warning, the events, the authorized-folders edition, the removal's records and
// messages, a quit in the middle of a removal, and how a risk is named in other languages.
#include "SecurityFixture.h"

#include "features/security/SecurityViewModel.h"

#include "QtPrinters.h"
#include "QueuedCalls.h"
#include "ScopedLanguage.h"
#include "TempTree.h"
#include "TestHome.h"
#include "core/ActivityStore.h"
#include "services/LocalizationManager.h"
#include "services/LogText.h"
#include "GateDeadline.h"

#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

using namespace hl;
using Result = SecurityScanner::RemovalResult;
using ScanResult = SecurityScanner::ScanResult;

namespace {

// Path, signature ID and severity are the caller's; name, category and label stay fixed. The name
// mixes a Latin word with Chinese, and the category is the pack's lower-case English word, so the
// removal test can check what each becomes in a record.
RiskItem riskAt(const QString& path, const QString& id, qint64 severity = 1)
{
    RiskItem r;
    r.url = path;
    r.signatureID = id;
    r.name = QStringLiteral("Genieo 广告程序");
    r.category = QStringLiteral("adware");
    r.severity = severity;
    r.label = QStringLiteral("com.genieo.agent");
    return r;
}

// Work the test lets finish: each run takes its answer when its gate opens.
struct Gate {
    // Guards the fields below. The test thread opens and closes the gate while runs wait in
    // enter() on other threads.
    std::mutex mutex;
    std::condition_variable cv;
    // Stops or passes all runs together; heldRuns stops single ones. A run goes on once the gate
    // is open and its own number is not held.
    bool open = true;
    std::set<int> heldRuns;
    // Counts the runs that have entered, held ones included, and gives each its number, starting
    // at 0.
    int started = 0;
    // Has to come before the run enters, since a run that has passed is not called back. No notify
    // is needed: holding a run can't let a waiting one through.
    void hold(int run)
    {
        std::lock_guard lock(mutex);
        heldRuns.insert(run);
    }
    // Wakes all waiters because each waits for its own number; notify_one could wake a run that is
    // still held and leave the right one asleep.
    void release(int run)
    {
        std::lock_guard lock(mutex);
        heldRuns.erase(run);
        cv.notify_all();
    }
    void close()
    {
        std::lock_guard lock(mutex);
        open = false;
    }
    // Opens the gate for all but the runs in heldRuns, which still need release(run).
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
    // The number is taken before the wait, so count() already includes a run that is blocked here.
    // The result of wait_for is ignored: past the deadline the run goes on as if released, so a
    // gate left closed can't hang the test program.
    int enter()
    {
        std::unique_lock lock(mutex);
        const int run = started++;
        cv.wait_for(lock, test::gateDeadline, [this, run] { return open && !heldRuns.count(run); });
        return run;
    }
    // Runs that have started, not runs that have finished. Tests wait on it to know that a worker
    // has reached the gate.
    int count()
    {
        std::lock_guard lock(mutex);
        return started;
    }
};

// What one call of the record service carried; the level and the category are not kept.
struct Event {
    QString name;
    DiagnosticMetadata metadata;
};

// Member order matters. The model's callbacks capture this and use the other fields, so vm is
// declared last: it is built after them and destroyed before them. In the same way dir comes
// before activity, whose file lies in it.
struct Fixture {
    test::TestHome home;
    test::TempDir dir;
    ActivityStore activity{dir.path() + QStringLiteral("/activity.sqlite")};
    // Moves only when a test moves it, which makes due times and logged durations exact.
    QDateTime clock{QDate(2026, 3, 18), QTime(12, 0)};
    // Version 8 with one signature: the numbers the scan events are expected to report until a
    // test changes the pack.
    PersistedSignatures pack{8, {test::plainSignature(QStringLiteral("adware.genieo"), 1, {QStringLiteral("genieo")})}};
    DistributionCapabilities flags = DistributionCapabilities::direct();
    bool homeAuthorized = false;
    // Shared because the scan callback keeps its own copy of the pointer: a worker still inside
    // enter() has a live gate whatever happens to the fixture's pointer.
    std::shared_ptr<Gate> scans = std::make_shared<Gate>();
    std::shared_ptr<Gate> removals = std::make_shared<Gate>();
    // What each scan run answers, by run number (the last one for later runs).
    QList<ScanResult> answers{ScanResult{}};
    // Guards the lists that runs append to from their workers. The tests set answers and removal
    // without it, which holds only because they do so before the run that reads them starts.
    std::mutex seenMutex;
    // One entry for each scan that got through the gate, in the order they got through, which
    // differs from the start order when a run is held.
    QList<std::optional<QList<PersistenceFolder>>> scannedFolders;
    QList<std::vector<ThreatSignature>> scannedPacks;
    Result removal{true, true, std::nullopt, std::nullopt};
    QList<std::pair<RiskItem, bool>> removed;
    // Every published count in order, not just the latest, so a surplus or missing publication
    // shows up in a comparison.
    QList<std::optional<qint64>> riskCounts;
    std::mutex eventsMutex;
    QList<Event> events;
    std::unique_ptr<SecurityViewModel> vm;

    Fixture() { make(); }

    // Each service reads the fixture's fields when it is called, not when it is made. A test can
    // therefore change the clock, pack, flags or authorization afterwards and the same model sees
    // it at its next call.
    void make()
    {
        SecurityServices s;
        RemovalEnvironment environment;
        environment.locations = defaultSecurityEnvironment();  // the test home's folders
        s.environment = environment;
        s.now = [this] { return clock; };
        s.currentSignatures = [this] { return pack; };
        s.capabilities = [this] { return flags; };
        s.hasResolvedHomeScanFolder = [this] { return homeAuthorized; };
        // Runs the body at once and hands back its result. Without authorization the body still
        // runs, with an empty list of roots.
        s.withAuthorizedRoots = [this](const std::function<ScanResult(const QStringList&)>& body) {
            return body(homeAuthorized ? QStringList{home.path()} : QStringList{});
        };
        auto gate = scans;
        s.scan = [this, gate](const std::vector<ThreatSignature>& signatures, const std::optional<QList<PersistenceFolder>>& folders) {
            // Passes the gate before taking seenMutex. The other way round, a held run would keep
            // the mutex and a later run could not finish ahead of it, which the older-run test
            // depends on.
            const int run = gate->enter();
            std::lock_guard lock(seenMutex);
            scannedFolders << folders;
            scannedPacks << signatures;
            // With two answers, run 0 gets the first, run 1 the second and run 5 the second again.
            // The fallback is evaluated on each call, so answers must not be empty.
            return answers.value(run, answers.last());
        };
        auto removalGate = removals;
        // Same order as the scan: gate first, then the mutex. The flag says whether the program is
        // to go with the item; the third argument is ignored.
        s.remove = [this, removalGate](const RiskItem& risk, bool program, const QString&) {
            removalGate->enter();
            std::lock_guard lock(seenMutex);
            removed << std::pair{risk, program};
            return removal;
        };
        s.setRiskCount = [this](std::optional<qint64> count) { riskCounts << count; };
        s.activity = [this] { return &activity; };
        // Stands for the folder prompt: it succeeds if the test has set homeAuthorized beforehand.
        s.chooseHomeFolder = [this] { return homeAuthorized; };
        s.record = [this](DiagnosticLevel, DiagnosticCategory, const QString& event, const DiagnosticMetadata& metadata) {
            std::lock_guard lock(eventsMutex);
            events << Event{event, metadata};
        };
        vm = std::make_unique<SecurityViewModel>(std::move(s));
    }
    // Turns the event loop until the model is idle, for ten seconds at most. It is also true at
    // once when nothing was started, so tests check the run count as well to tell a finished scan
    // from a refused one.
    bool waitIdle() { return QTest::qWaitFor([this] { return !vm->scanning(); }, 10000); }
    QStringList eventNames()
    {
        std::lock_guard lock(eventsMutex);
        QStringList names;
        for (const Event& e : events)
            names << e.name;
        return names;
    }
    // Searches from the end, so of several events with one name the latest is returned, as a copy
    // that stays valid after the lock is gone. Empty if there is none.
    std::optional<Event> last(const QString& name)
    {
        std::lock_guard lock(eventsMutex);
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->name == name)
                return *it;
        return std::nullopt;
    }
    // Stored records, oldest first.
    std::vector<ActivityLog> records()
    {
        // The store returns the newest first; reversed, index 0 is the startup item's record and
        // index 1 the program's.
        std::vector<ActivityLog> all = activity.recent();
        std::reverse(all.begin(), all.end());
        return all;
    }
};

}  // namespace

TEST(SecurityViewModel, ScansWhenShownAndAgainAfterTenMinutes)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    Fixture f;
    EXPECT_EQ(f.scans->count(), 0) << "nothing runs when the model is made";
    // There is no earlier result to measure from, so the first showing scans straight away.
    f.vm->startIfNeeded();
    ASSERT_TRUE(f.waitIdle());
    EXPECT_EQ(f.scans->count(), 1);

    struct Step {
        qint64 seconds;  // after the last accepted result
        bool scans;
    } steps[] = {{599, false}, {600, true}, {-3600, true}};  // -3600: the clock was set back
    for (const Step& step : steps) {
        // Read again in each round because an accepted scan moves it. After 599 seconds nothing
        // ran and it stays; the 600 step then counts from the same moment, and the -3600 step from
        // the scan that followed.
        const QDateTime last = *f.vm->lastScan();
        f.clock = last.addSecs(step.seconds);
        const int before = f.scans->count();
        f.vm->startIfNeeded();
        ASSERT_TRUE(f.waitIdle());
        EXPECT_EQ(f.scans->count() - before, step.scans ? 1 : 0) << step.seconds;
    }

    // Shown while a scan runs: nothing more.
    f.scans->close();
    f.vm->scan();
    // An hour is well past the ten minutes, so only the scan still running can keep startIfNeeded
    // from starting another.
    f.clock = f.clock.addSecs(3600);
    f.vm->startIfNeeded();
    f.scans->release();
    ASSERT_TRUE(f.waitIdle());
    // The first showing, the 600 and -3600 steps, and the scan just released make four.
    EXPECT_EQ(f.scans->count(), 4);
}

TEST(SecurityViewModel, AnOlderRunsResultIsDroppedUnlogged)
{
    Fixture f;
    f.answers = {ScanResult{{riskAt(QStringLiteral("/old.plist"), QStringLiteral("old"))}, {}},
                 ScanResult{{riskAt(QStringLiteral("/new.plist"), QStringLiteral("new"))}, {}}};
    // Holds run 0 alone; the gate stays open for run 1.
    f.scans->hold(0);
    f.vm->scan();
    // Makes sure the first scan has taken number 0. Otherwise the second might enter first, be the
    // one held, and get the old answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.scans->count() == 1; }));
    // The rescan button: a second run, which ends first.
    f.vm->scan();
    // Goes idle although run 0 is still at the gate: scanning() follows the latest run only.
    ASSERT_TRUE(f.waitIdle());
    ASSERT_EQ(f.vm->risks().size(), 1);
    EXPECT_EQ(f.vm->risks()[0].signatureID, QStringLiteral("new"));
    // Then the first one ends, and everything it sent has been heard.
    f.scans->release(0);
    // Without this wait the checks below could pass simply because the late result had not arrived
    // yet.
    ASSERT_TRUE(test::workersEnded(f.scans, 2, f.vm.get()));
    ASSERT_EQ(f.vm->risks().size(), 1);
    EXPECT_EQ(f.vm->risks()[0].signatureID, QStringLiteral("new"));
    EXPECT_EQ(f.eventNames().count(QStringLiteral("security_scan_completed")), 1);
    // Both answers hold one risk, so a late result let through would show here as a second 1.
    EXPECT_EQ(f.riskCounts, (QList<std::optional<qint64>>{1}));
}

TEST(SecurityViewModel, RiskCountWarningAndEvents)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    Fixture f;
    f.answers = {ScanResult{{riskAt(QStringLiteral("/a.plist"), QStringLiteral("a")), riskAt(QStringLiteral("/b.plist"), QStringLiteral("b"), 2)},
                            {QStringLiteral("/x"), QStringLiteral("/y"), QStringLiteral("/z")}},
                 ScanResult{}};
    f.scans->close();
    f.vm->scan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.scans->count() == 1; }));
    // Moved while the run is at the gate, after the start time was taken and before the end time
    // is. The duration comes from this clock, so it is exactly 1500 ms however long the test
    // really takes.
    f.clock = f.clock.addMSecs(1500);
    f.scans->release();
    ASSERT_TRUE(f.waitIdle());
    EXPECT_EQ(f.vm->riskCount(), 2);
    // scanWarning() gives the Chinese text; scanWarningText() below gives it in the language set
    // at that moment.
    EXPECT_EQ(f.vm->scanWarning(), QStringLiteral("3 个扫描位置无法读取，检测结果可能不完整。请确认完整磁盘访问权限后重新检测。"));
    {
        // Another language while the warning stands: the same warning in it, without a rescan.
        const test::ScopedLanguage english(QStringLiteral("en"));
        EXPECT_EQ(f.vm->scanWarningText(),
                  QStringLiteral("3 scan locations could not be read; the results may be incomplete. Check Full Disk Access, then check again."));
        EXPECT_EQ(f.scans->count(), 1);
    }
    const auto started = f.last(QStringLiteral("security_scan_started"));
    ASSERT_TRUE(started);
    // The whole map is compared here and below, so an extra key fails as a missing one does.
    // Numbers are logged as strings.
    EXPECT_EQ(started->metadata, (DiagnosticMetadata{{QStringLiteral("signature_version"), QStringLiteral("8")},
                                                     {QStringLiteral("signature_count"), QStringLiteral("1")}}));
    const auto completed = f.last(QStringLiteral("security_scan_completed"));
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->metadata, (DiagnosticMetadata{{QStringLiteral("risk_count"), QStringLiteral("2")},
                                                       {QStringLiteral("unreadable_count"), QStringLiteral("3")},
                                                       {QStringLiteral("duration_ms"), QStringLiteral("1500")}}));
    // A clean scan: zero published, the warning gone.
    f.vm->scan();
    ASSERT_TRUE(f.waitIdle());
    // A clean scan publishes 0, which is a known result and not the same as an empty count.
    EXPECT_EQ(f.riskCounts, (QList<std::optional<qint64>>{2, 0}));
    EXPECT_EQ(f.vm->scanWarning(), std::nullopt);
    // The warning and the count as the screen reads them, in English.
    const test::ScopedLanguage english(QStringLiteral("en"));
    // This is run 2, past the end of the new one-entry list, so it gets the last answer. One
    // location checks the singular wording against the plural for three above.
    f.answers = {ScanResult{{}, {QStringLiteral("/x")}}};
    f.vm->scan();
    ASSERT_TRUE(f.waitIdle());
    EXPECT_EQ(f.vm->scanWarningText(),
              QStringLiteral("1 scan location could not be read; the results may be incomplete. Check Full Disk Access, then check again."));
}

TEST(SecurityViewModel, APackIsTakenByItsVersion)
{
    Fixture f;
    f.vm->scan();
    ASSERT_TRUE(f.waitIdle());
    // Same version, other content: kept.
    f.pack.signatures.push_back(test::plainSignature(QStringLiteral("extra"), 1, {QStringLiteral("extra")}));
    // Only the version decides. The model goes on with the signatures it took earlier, so the scan
    // below still receives one although the pack now has two.
    f.vm->scan();
    ASSERT_TRUE(f.waitIdle());
    EXPECT_EQ(f.scannedPacks.last().size(), 1u);
    EXPECT_EQ(f.eventNames().count(QStringLiteral("security_signatures_reloaded")), 0);
    // A new version: taken at the next scan, logged once.
    f.pack.version = 9;
    f.vm->scan();
    ASSERT_TRUE(f.waitIdle());
    // The second scan with version 9 shows that the reload is logged when the pack is taken and
    // not at each scan after it.
    f.vm->scan();
    ASSERT_TRUE(f.waitIdle());
    EXPECT_EQ(f.scannedPacks.last().size(), 2u);
    EXPECT_EQ(f.vm->signatureVersion(), 9);
    EXPECT_EQ(f.eventNames().count(QStringLiteral("security_signatures_reloaded")), 1);
    EXPECT_EQ(f.last(QStringLiteral("security_signatures_reloaded"))->metadata,
              (DiagnosticMetadata{{QStringLiteral("version"), QStringLiteral("9")}, {QStringLiteral("signature_count"), QStringLiteral("2")}}));
}

TEST(SecurityViewModel, AuthorizedFoldersEdition)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    Fixture f;
    // The model is already made; the change works because capabilities are asked for at each call.
    f.flags.requiresAuthorizedScanFolders = true;
    f.answers = {ScanResult{{riskAt(QStringLiteral("/a.plist"), QStringLiteral("a"))}, {QStringLiteral("/x")}}};
    // No home folder authorized: nothing scans, nothing is logged, the count stays unknown.
    f.vm->scan();
    // Checked without waiting, since a refused scan is over when scan() returns.
    EXPECT_TRUE(f.vm->needsAuthorization());
    EXPECT_TRUE(f.vm->scopeLimited());
    EXPECT_FALSE(f.vm->scanning());
    EXPECT_EQ(f.scans->count(), 0);
    EXPECT_TRUE(f.eventNames().isEmpty());
    EXPECT_TRUE(f.riskCounts.isEmpty());
    // The prompt's folder chosen: the scan covers the home's own folders only.
    f.homeAuthorized = true;
    f.vm->authorizeHomeAndScan();
    ASSERT_TRUE(f.waitIdle());
    EXPECT_FALSE(f.vm->needsAuthorization());
    EXPECT_TRUE(f.vm->scopeLimited());
    ASSERT_EQ(f.scannedFolders.size(), 1);
    const SecurityEnvironment locations = defaultSecurityEnvironment();
    // The user's agents folder and autostart folder, in this order; no system-wide folder is in
    // the list.
    EXPECT_EQ(f.scannedFolders[0], (QList<PersistenceFolder>{{locations.userAgentsDir, PersistenceKind::launchd},
                                                            {locations.autostart.user, PersistenceKind::autostart}}));
    // This edition asks for a new authorization where the other one points to Full Disk Access.
    EXPECT_EQ(f.vm->scanWarning(), QStringLiteral("1 个已授权位置无法读取，检测结果可能不完整。请重新授权后再试。"));
    // The authorization taken away again: the list empties, the count keeps its value.
    f.homeAuthorized = false;
    f.vm->scan();
    EXPECT_TRUE(f.vm->risks().isEmpty());
    EXPECT_EQ(f.vm->scanWarning(), std::nullopt);
    EXPECT_EQ(f.riskCounts, (QList<std::optional<qint64>>{1}));
}

TEST(SecurityViewModel, RemovalRecordsAndMessages)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    const QString program = QStringLiteral("/opt/Genieo/agent");
    struct Case {
        const char* what;
        // In order: service stopped, startup item deleted, program deleted, program path. An empty
        // third field means no program was dealt with. {false, true, false, program} thus gives
        // two records and a message of two lines, one for the running service and one for the
        // program.
        Result result;
        QStringList statuses;  // of the records, in order
        // The last part of the first record's detail.
        QString service;
        std::optional<QString> message;
        QString programDeleted;  // empty: the removal failed
        QString shownProgram = QStringLiteral("/opt/Genieo/agent");  // the program's record as the log shows it
    } cases[] = {
        {"item only", {true, true, std::nullopt, std::nullopt}, {QStringLiteral("启动项已彻底删除")}, QStringLiteral("服务已停止"), std::nullopt,
         QStringLiteral("not_requested")},
        {"item and program", {true, true, true, program}, {QStringLiteral("启动项已彻底删除"), QStringLiteral("已彻底删除")},
         QStringLiteral("服务已停止"), std::nullopt, QStringLiteral("true")},
        {"the program stayed", {true, true, false, program}, {QStringLiteral("启动项已彻底删除"), QStringLiteral("删除失败")},
         QStringLiteral("服务已停止"), QStringLiteral("启动项已移除，但关联可执行文件删除失败。"), QStringLiteral("false")},
        {"still running, program stayed", {false, true, false, program}, {QStringLiteral("启动项已彻底删除"), QStringLiteral("删除失败")},
         QStringLiteral("服务仍在运行"),
         QStringLiteral("启动项已移除，但相关服务仍在运行。建议重新启动电脑后再次检测。\n启动项已移除，但关联可执行文件删除失败。"),
         QStringLiteral("false")},
        {"the item stayed", {false, false, std::nullopt, std::nullopt}, {}, {},
         QStringLiteral("未能移除该启动项。操作可能被取消，或系统权限不足。"), {}},
        // The path comes from the item's file: a separator in it must not cut the detail, nor a
        // line break break the row.
        {"a program path with a separator and a line break", {true, true, true, QStringLiteral("/opt/Genieo/agent\u001F%@\nforged")},
         {QStringLiteral("启动项已彻底删除"), QStringLiteral("已彻底删除")}, QStringLiteral("服务已停止"), std::nullopt, QStringLiteral("true"),
         QStringLiteral("/opt/Genieo/agent\uFFFD%@\\nforged")},
    };
    for (const Case& c : cases) {
        // New for each case, so run numbers, records and events start from nothing and the exact
        // counts below hold.
        Fixture f;
        // Inside the test home, so that the record can show the path shortened to "~".
        const QString item = f.home.file(QStringLiteral("Library/LaunchAgents/com.genieo.agent.plist"));
        // The first scan finds the item; the second, which follows a successful removal, finds
        // nothing.
        f.answers = {ScanResult{{riskAt(item, QStringLiteral("adware.genieo"))}, {}}, ScanResult{}};
        f.vm->scan();
        ASSERT_TRUE(f.waitIdle());
        f.removal = c.result;
        // Every case asks for the program too. The "not_requested" of the first case therefore
        // comes from the empty program result, not from this flag.
        f.vm->remediate(item, true);
        // The model is busy as soon as remediate() returns, before the event loop turns.
        EXPECT_TRUE(f.vm->scanning()) << c.what;
        // Both conditions are needed. Where no message is expected the first is true from the
        // start, and only scanning() shows that the removal and the rescan are over.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.vm->removalError() == c.message && !f.vm->scanning(); })) << c.what;
        if (c.message) {
            // Read in another language while it is shown: each of its lines in that language.
            const test::ScopedLanguage english(QStringLiteral("en"));
            const QString shown = f.vm->removalErrorText();
            // A message of two lines must stay two lines when translated, and with no Han
            // character left neither line was skipped.
            EXPECT_EQ(shown.count(u'\n'), c.message->count(u'\n')) << c.what;
            EXPECT_FALSE(std::any_of(shown.begin(), shown.end(), [](QChar ch) { return ch.script() == QChar::Script_Han; }))
                << c.what << ": " << shown.toStdString();
        }
        ASSERT_EQ(f.removed.size(), 1) << c.what;
        EXPECT_TRUE(f.removed[0].second) << c.what;

        const std::vector<ActivityLog> records = f.records();
        // Also the bound for the index into statuses below. A removal that left the item in place
        // writes no record at all.
        ASSERT_EQ(int(records.size()), c.statuses.size()) << c.what;
        if (!records.empty()) {
            EXPECT_EQ(records[0].type, QStringLiteral("删除"));
            EXPECT_EQ(records[0].title, LogText::make(QStringLiteral("移除可疑启动项「%@」"), {QStringLiteral("Genieo 广告程序")}));
            // The pack's "adware" appears as its Chinese category name, and the home path as "~".
            EXPECT_EQ(records[0].detail, LogText::make(QStringLiteral("%@ · %@ · %@"),
                                                       {QStringLiteral("广告软件"), QStringLiteral("~/Library/LaunchAgents/com.genieo.agent.plist"),
                                                        c.service}))
                << c.what;
            EXPECT_EQ(records[0].pathList(), QStringList{});
        }
        for (std::size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(records[i].status, c.statuses[qsizetype(i)]) << c.what;
        if (records.size() == 2) {
            EXPECT_EQ(records[1].title, LogText::make(QStringLiteral("处置关联可执行文件「%@」"), {QStringLiteral("Genieo 广告程序")}));
            // In the last case the separator U+001F comes out as U+FFFD and the line break as a
            // backslash and an n. The "%@" in the path stays plain text and is not filled in as a
            // placeholder.
            EXPECT_EQ(LogText::loc(records[1].detail), c.shownProgram) << c.what;
        }

        if (c.programDeleted.isEmpty()) {
            // Nothing more: no rescan, the list as it was.
            EXPECT_EQ(f.scans->count(), 1) << c.what;
            EXPECT_EQ(f.vm->riskCount(), 1) << c.what;
            const auto failed = f.last(QStringLiteral("security_remediation_failed"));
            ASSERT_TRUE(failed) << c.what;
            EXPECT_EQ(failed->metadata.at(QStringLiteral("startup_deleted")), QStringLiteral("false"));
        } else {
            // Rescanned: the item is gone from the list.
            EXPECT_EQ(f.scans->count(), 2) << c.what;
            EXPECT_EQ(f.vm->riskCount(), 0) << c.what;
            const auto completed = f.last(QStringLiteral("security_remediation_completed"));
            ASSERT_TRUE(completed) << c.what;
            // Compared whole, so the item's path or the program's path turning up in the event
            // would fail the test.
            EXPECT_EQ(completed->metadata,
                      (DiagnosticMetadata{{QStringLiteral("signature_id"), QStringLiteral("adware.genieo")},
                                          {QStringLiteral("startup_deleted"), QStringLiteral("true")},
                                          {QStringLiteral("stop_succeeded"), c.result.stopped ? QStringLiteral("true") : QStringLiteral("false")},
                                          {QStringLiteral("program_deleted"), c.programDeleted}}))
                << c.what;
        }
        EXPECT_EQ(f.last(QStringLiteral("security_remediation_started"))->metadata.at(QStringLiteral("remove_program")),
                  QStringLiteral("true"));
        f.vm->clearRemovalError();
        EXPECT_EQ(f.vm->removalError(), std::nullopt);
    }
}

TEST(SecurityViewModel, RemovalRefusedWhileBusyOrNotOffered)
{
    Fixture f;
    const QString item = f.home.file(QStringLiteral("Library/LaunchAgents/a.plist"));
    f.answers = {ScanResult{{riskAt(item, QStringLiteral("a"))}, {}}};
    f.vm->scan();
    ASSERT_TRUE(f.waitIdle());
    // Switched off after the scan, so the risk is in the list and only the missing capability can
    // refuse the removal.
    f.flags.supportsThreatRemediation = false;
    f.vm->remediate(item, false);
    EXPECT_FALSE(f.vm->scanning());
    f.flags.supportsThreatRemediation = true;
    f.scans->close();
    f.vm->scan();
    // The gate is closed, so this meets a running scan. The request is dropped, not queued:
    // nothing has been removed once the scan ends.
    f.vm->remediate(item, false);
    f.scans->release();
    ASSERT_TRUE(f.waitIdle());
    // A risk that is not in the list is not removed either.
    f.vm->remediate(QStringLiteral("/elsewhere.plist"), false);
    EXPECT_FALSE(f.vm->scanning());
    // Covers all three refusals at once: not offered, busy, and not in the list.
    EXPECT_TRUE(f.removed.isEmpty());
    EXPECT_EQ(f.eventNames().count(QStringLiteral("security_remediation_started")), 0);
}

// A quit while the removal runs: the view model waits for it, and its records are written.
TEST(SecurityViewModel, AQuitDuringARemovalKeepsItsRecord)
{
    Fixture f;
    const QString item = f.home.file(QStringLiteral("Library/LaunchAgents/a.plist"));
    f.answers = {ScanResult{{riskAt(item, QStringLiteral("a"))}, {}}};
    f.vm->scan();
    ASSERT_TRUE(f.waitIdle());
    // With a program deleted as well, the removal has two records to write.
    f.removal = Result{true, true, true, QStringLiteral("/opt/a")};
    f.removals->close();
    f.vm->remediate(item, true);
    // The quit has to meet a removal that is already running, not one still waiting to start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.removals->count() == 1; }));
    // Opened before the reset because the destructor waits for the removal on this same thread;
    // with the gate closed it would sit there until the gate's deadline.
    f.removals->release();
    f.vm.reset();  // without turning the event loop: the main thread never hears the result
    // One record for the item and one for the program. The store belongs to the fixture, so it can
    // still be read after the model is gone.
    EXPECT_EQ(f.records().size(), 2u);
}

// The pack stores its categories as English words; the badge says them in the interface
// language, and a category no table knows stays as the pack wrote it.
TEST(SecurityViewModel, CategoriesInEveryLanguage)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    // "Adware" checks that upper and lower case don't matter, and "rootkit" stands for a category
    // without a translation.
    struct Case {
        const char* language;
        const char* category;
        const char* shown;
    } cases[] = {
        {"zh-Hans", "trojan", "木马程序"},
        {"zh-Hans", "potentially unwanted", "潜在不需要的程序"},
        {"zh-Hans", "Adware", "广告软件"},
        {"zh-Hans", "rootkit", "rootkit"},
        {"de", "trojan", "Trojaner"},
        {"fr", "potentially unwanted", "Potentiellement indésirable"},
        {"ja", "backdoor", "バックドア"},
        {"ru", "adware", "Рекламное ПО"},
        {"zh-Hant", "trojan", "木馬程式"},
        {"de", "rootkit", "rootkit"},
    };
    for (const Case& c : cases) {
        language.set(QString::fromLatin1(c.language));
        // Two steps: categoryText() turns the pack's word into the Chinese key, and localized()
        // looks that up. "trojan" becomes 木马程序 and then, in German, Trojaner. An unknown word
        // passes through both unchanged.
        EXPECT_EQ(LocalizationManager::shared().localized(SecurityViewModel::categoryText(QString::fromUtf8(c.category))),
                  QString::fromUtf8(c.shown))
            << c.language << " " << c.category;
    }
    // Every language's table names every category of the built-in pack.
    for (const auto& entry : LocalizationManager::supported()) {
        // In zh-Hans the text is the key itself, so the comparison below would fail there.
        if (entry.code == u"system" || entry.code == u"zh-Hans")
            continue;
        language.set(entry.code);
        for (const char* category : {"adware", "potentially unwanted", "trojan", "backdoor"}) {
            const QString key = SecurityViewModel::categoryText(QString::fromLatin1(category));
            // A key the table lacks comes back unchanged, so getting the key back means the
            // translation is missing.
            EXPECT_NE(LocalizationManager::shared().localized(key), key) << entry.code.toStdString() << " " << category;
        }
    }
}

TEST(SecurityViewModel, NamesInOtherLanguages)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    // Outside Chinese the Latin part of a name is kept and the category added: "Genieo 广告程序" gives
    // "Genieo · Adware". A name with no Latin part takes the English name tied to its ID, or the
    // ID itself if there is none. The category comes from its own field, not from the ID, as the
    // last case shows with adware.genieo and trojan.
    struct Case {
        const char* language;
        const char* name;
        const char* id;
        const char* category;
        const char* shown;
    } cases[] = {
        {"zh-Hans", "Genieo 广告程序", "adware.genieo", "adware", "Genieo 广告程序"},
        {"en", "Genieo 广告程序", "adware.genieo", "adware", "Genieo · Adware"},
        {"en", "伪装系统更新的窃密脚本", "script-stealer-mdworker", "trojan", "System Update Impersonator · Trojan"},
        {"en", "伪装系统更新的窃密脚本", "trojan.other", "backdoor", "trojan.other · Backdoor"},
        {"en", "  Pirrit\t 变种", "adware.pirrit", "unknown kind", "Pirrit · unknown kind"},
        {"de", "安全检测", "x", "adware", "Sicherheitsprüfung"},  // a name the table knows: its translation alone
        {"de", "Genieo 广告程序", "adware.genieo", "trojan", "Genieo · Trojaner"},
    };
    for (const Case& c : cases) {
        language.set(QString::fromLatin1(c.language));
        // Only the name, ID and category are set; the result has to come from these and the
        // current language.
        RiskItem r;
        r.name = QString::fromUtf8(c.name);
        r.signatureID = QString::fromUtf8(c.id);
        r.category = QString::fromUtf8(c.category);
        EXPECT_EQ(SecurityViewModel::localizedName(r, LocalizationManager::shared()), QString::fromUtf8(c.shown)) << c.name;
    }
}
