// The access diagnostics view model over a scripted scan: checking, publishing in display
// order, superseded and cancelled checks, freshness, and the remedies.
#include "AccessDiagnosticsViewModel.h"
#include "platform/UserDefaults.h"
#include "rules/UpdaterController.h"
#include "GateDeadline.h"
#include "ScopedLanguage.h"

#include <QFutureWatcher>
#include <QLocale>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace hl;
using Status = AccessDiagnosticStatus;
using Kind = AccessDiagnosticKind;

namespace {

// Fills in only kind, status and title. The title is the kind's raw name, so a failed comparison
// shows which item it was about.
AccessDiagnosticItem make(Kind kind, Status status)
{
    AccessDiagnosticItem item;
    item.kind = kind;
    item.status = status;
    item.title = rawValue(kind);
    return item;
}

// A scan whose answers the test releases one by one.
struct ScriptedScan {
    // Guards the counters and inputs, which the scan changes on its own thread while the test
    // waits or releases on another.
    std::mutex mutex;
    // Serves both directions: a scan announces that it started, the test announces a release. The
    // waiters look for different things, hence notify_all in both places.
    std::condition_variable changed;
    // Checks begun so far; the value after the increment is that check's number, counted from 1.
    int started = 0;
    // A running total, not a permit that gets used up: check n may answer once this is at least n.
    // A release made before a check starts therefore still counts for it.
    int released = 0;
    // One entry for each started check, in starting order, so check n is at index n - 1 and back()
    // is the latest.
    std::vector<AccessDiagnosticsProvider::Input> inputs;
    std::vector<AccessDiagnosticItem> items;
    // Base for the result stamps. Check n reports this plus n seconds, so check 2 gives 05:06:02
    // and a test can tell from the stamp whose result was published.
    QDateTime checkedAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6), Qt::UTC);

    // The returned function keeps a pointer to this script, so the script must outlive every check
    // that runs it. The tests declare it before the view model for that reason.
    AccessDiagnosticsServices::Scan function()
    {
        // The cancel flag is ignored on purpose of the script: a cancelled or superseded check
        // still stays blocked until released and then returns a full result, which the view model
        // has to drop.
        return [this](const AccessDiagnosticsProvider::Input& input, const std::atomic<bool>&) {
            std::unique_lock lock(mutex);
            const int number = ++started;
            inputs.push_back(input);
            changed.notify_all();
            // Waiting gives up the mutex, so further checks can start and the test can release
            // meanwhile. When the deadline passes the scan answers anyway, so a test that stopped
            // early does not leave it blocked for good.
            changed.wait_for(lock, test::gateDeadline, [&] { return released >= number; });
            AccessDiagnosticResult result;
            // Read after the wait, so the answer holds the items as they are when the check is let
            // go, not when it started.
            result.items = items;
            result.checkedAt = checkedAt.addSecs(number);
            return result;
        };
    }
    // Lets the oldest waiting checks go first: with checks 1 and 2 blocked and nothing released
    // yet, release(1) frees only check 1, because check 2 needs a total of 2.
    void release(int count = 1)
    {
        std::lock_guard lock(mutex);
        released += count;
        changed.notify_all();
    }
    // The count is the total since the script was made, not the number of further checks. Blocks
    // without running the event loop and returns false after five seconds.
    bool waitStarted(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return started >= count; });
    }
};

// The check started last: the view model follows each running check with a watcher of its own,
// whose end it hears before anyone listening here.
QFutureWatcherBase* latestCheck(AccessDiagnosticsViewModel& vm)
{
    // Children are listed in the order they were added, so the last watcher is the newest. The
    // search is by the base class because the QFutureWatcher template has no meta-object of its
    // own.
    const auto watchers = vm.findChildren<QFutureWatcherBase*>(Qt::FindDirectChildrenOnly);
    EXPECT_FALSE(watchers.isEmpty());
    return watchers.isEmpty() ? nullptr : watchers.last();
}

// Reduces the items to their kinds, so one comparison covers both the order and the completeness
// of a list.
std::vector<Kind> kinds(const std::vector<AccessDiagnosticItem>& items)
{
    std::vector<Kind> out;
    for (const auto& item : items)
        out.push_back(item.kind);
    return out;
}

}  // namespace

// The expected order is more than moving the attention items forward: updateConnection goes from
// last to first, and notifications comes before loginItem although the scan gave them the other
// way round.
TEST(AccessDiagnosticsViewModel, PublishesTheLatestCheckInDisplayOrder)
{
    ScriptedScan script;
    // The scan's own order, with one item needing attention among them.
    script.items = {make(Kind::fullDiskAccess, Status::normal),   make(Kind::folderAccess, Status::normal),
                    make(Kind::loginItem, Status::notNeeded),     make(Kind::runtimeLocation, Status::attention),
                    make(Kind::appIdentity, Status::unknown),     make(Kind::notifications, Status::notNeeded),
                    make(Kind::updateConnection, Status::unknown)};
    AccessDiagnosticsServices services;
    services.scan = script.function();
    AccessDiagnosticsViewModel vm(services);
    EXPECT_FALSE(vm.scanning());
    EXPECT_FALSE(vm.showsCheckingPlaceholder());

    vm.rescan();
    // True as soon as rescan() returns, whether or not the scan function has begun on its thread.
    EXPECT_TRUE(vm.scanning());
    EXPECT_TRUE(vm.showsCheckingPlaceholder());
    EXPECT_TRUE(vm.items().empty());
    ASSERT_TRUE(script.waitStarted(1));
    script.release();
    // qWaitFor runs the event loop, which the finished check needs in order to reach the view
    // model on this thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning(); }, 5000));

    EXPECT_EQ(kinds(vm.items()), (std::vector<Kind>{Kind::updateConnection, Kind::runtimeLocation, Kind::appIdentity,
                                                    Kind::fullDiskAccess, Kind::folderAccess, Kind::notifications,
                                                    Kind::loginItem}));
    // Unknown counts as needing attention: one attention item plus two unknown ones make 3. The
    // two notNeeded items are in neither count, so 3 and 2 do not add up to 7, but they do appear
    // among the 4 other items below.
    EXPECT_EQ(vm.attentionCount(), 3);
    EXPECT_EQ(vm.normalCount(), 2);
    EXPECT_EQ(vm.lastScan(), script.checkedAt.addSecs(1));
    EXPECT_EQ(vm.attentionItemMaps().size(), 3);
    EXPECT_EQ(vm.otherItemMaps().size(), 4);
    EXPECT_EQ(vm.otherItemMaps().first().toMap().value(QStringLiteral("kind")).toString(), QStringLiteral("fullDiskAccess"));
    EXPECT_FALSE(vm.lastScanTime().isEmpty());

    // A second check keeps the old result on show while it runs.
    vm.rescan();
    EXPECT_TRUE(vm.scanning());
    EXPECT_FALSE(vm.showsCheckingPlaceholder());
    EXPECT_EQ(vm.items().size(), 7u);
    // No need to wait for the start: the total becomes 2, which lets check 2 through even if it
    // begins later.
    script.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning(); }, 5000));
}

// The time of the last check is written as the interface language writes times, whatever the
// process locale: never "3:04 PM" in a Chinese interface started in an American session, and
// never Taiwan's day-period letter as a letter ("B15:04").
TEST(AccessDiagnosticsViewModel, TheLastCheckTimeTakesTheInterfaceLanguagesStyle)
{
    ScriptedScan script;
    script.items = {make(Kind::fullDiskAccess, Status::normal)};
    // The first check answers a second later: 15:04 on the local clock.
    script.checkedAt = QDateTime(QDate(2026, 3, 4), QTime(15, 3, 59));
    // Released ahead of the start, so the single check below runs straight through.
    script.release();
    AccessDiagnosticsServices services;
    services.scan = script.function();
    AccessDiagnosticsViewModel vm(services);
    vm.rescan();
    // This is the only check. The loop below changes the language without another, so
    // lastScanTime() has to follow the language from the stored stamp.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning(); }, 5000));
    struct Case {
        const char* code;
        const char* time;
    } cases[] = {
        {"fr", "15:04"}, {"de", "15:04"}, {"ru", "15:04"}, {"en", "3:04 PM"}, {"zh-Hans", "15:04"}, {"zh-Hant", "15:04"},
    };
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    // A default-constructed QLocale takes the current default, so this must come before the first
    // setDefault().
    const QLocale saved;
    for (const char* process : {"C", "de_DE", "en_US"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(process)));
        for (const Case& c : cases) {
            language.set(QString::fromLatin1(c.code));
            // EXPECT rather than ASSERT, since leaving the function here would skip putting the
            // locale back.
            EXPECT_EQ(vm.lastScanTime(), QString::fromUtf8(c.time)) << c.code << " in a process of locale " << process;
        }
    }
    // The default locale belongs to the whole process; later tests would otherwise run in en_US.
    QLocale::setDefault(saved);
}

TEST(AccessDiagnosticsViewModel, OnlyTheLatestStartedCheckPublishes)
{
    ScriptedScan script;
    script.items = {make(Kind::fullDiskAccess, Status::normal)};
    AccessDiagnosticsServices services;
    services.scan = script.function();
    AccessDiagnosticsViewModel vm(services);
    QSignalSpy published(&vm, &AccessDiagnosticsViewModel::itemsChanged);

    vm.rescan();
    ASSERT_TRUE(script.waitStarted(1));
    // Attached before the second rescan(), after which latestCheck() would return the second
    // check's watcher.
    QSignalSpy firstEnded(latestCheck(vm), &QFutureWatcherBase::finished);
    vm.rescan();
    ASSERT_TRUE(script.waitStarted(2));
    // The first finishes after it was superseded: dropped, and still checking.
    script.release(1);
    // scanning() cannot tell that the first check ended, since the second keeps it true; the
    // watcher's own signal can.
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstEnded.count() == 1; }, 5000));
    EXPECT_EQ(published.count(), 0);
    EXPECT_TRUE(vm.scanning());
    EXPECT_FALSE(vm.lastScan().has_value());
    script.release(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning(); }, 5000));
    EXPECT_EQ(published.count(), 1);
    // The stamp carries the number of the second check, so the one publication was not the first
    // check's result.
    EXPECT_EQ(vm.lastScan(), script.checkedAt.addSecs(2));
}

TEST(AccessDiagnosticsViewModel, CancelKeepsThePreviousResult)
{
    ScriptedScan script;
    script.items = {make(Kind::fullDiskAccess, Status::normal)};
    AccessDiagnosticsServices services;
    services.scan = script.function();
    AccessDiagnosticsViewModel vm(services);

    // Nothing running: only the flag.
    vm.cancel();
    EXPECT_FALSE(vm.scanning());

    vm.rescan();
    ASSERT_TRUE(script.waitStarted(1));
    script.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning(); }, 5000));
    const auto first = vm.lastScan();

    // Set between checks because the scan reads the items on its own thread and this write takes
    // no lock. Two items, one of them unknown, make a wrongly published result visible in the size
    // and the attention count.
    script.items = {make(Kind::fullDiskAccess, Status::unknown), make(Kind::loginItem, Status::normal)};
    vm.rescan();
    ASSERT_TRUE(script.waitStarted(2));
    QSignalSpy cancelledEnded(latestCheck(vm), &QFutureWatcherBase::finished);
    vm.cancel();
    // Cancelling ends the checking state at once, although the scan is still blocked in the
    // script.
    EXPECT_FALSE(vm.scanning());
    script.release();
    // Wait until the cancelled check has really delivered its answer; testing earlier would prove
    // nothing about it being dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancelledEnded.count() == 1; }, 5000));
    EXPECT_EQ(vm.lastScan(), first);
    EXPECT_EQ(vm.items().size(), 1u);
    EXPECT_EQ(vm.attentionCount(), 0);
}

TEST(AccessDiagnosticsViewModel, ShownChecksUnlessFreshAndFutureResultsAreStale)
{
    ScriptedScan script;
    QDateTime now = script.checkedAt;
    AccessDiagnosticsServices services;
    services.scan = script.function();
    // Captured by reference, so the loop below moves the clock by assigning to now.
    services.now = [&now] { return now; };
    AccessDiagnosticsViewModel vm(services);

    vm.screenShown();  // first visit: always checks
    ASSERT_TRUE(script.waitStarted(1));
    vm.screenShown();  // already checking: nothing new
    script.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning(); }, 5000));
    EXPECT_EQ(script.started, 1);
    const QDateTime stamp = *vm.lastScan();

    // A result is fresh for less than ten minutes: 599 seconds is, 600 is not. A negative age
    // means a stamp later than the clock, and even one second of that calls for a check.
    struct Case {
        qint64 ageSeconds;
        bool checks;
    } cases[] = {{0, false}, {599, false}, {600, true}, {3600, true}, {-1, true}, {-86400, true}};
    int expected = 1;
    for (const Case& c : cases) {
        // Keep the published stamp: only "now" moves.
        now = stamp.addSecs(c.ageSeconds);
        // Cancels out the seconds the script adds. With expected at 1 the next check is number 2:
        // the base is stamp - 2, the script adds 2, and the result is stamped with stamp again, so
        // each age is measured from the same moment.
        script.checkedAt = stamp.addSecs(-(expected + 1));
        vm.screenShown();
        if (c.checks) {
            ++expected;
            ASSERT_TRUE(script.waitStarted(expected)) << c.ageSeconds;
            script.release();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning(); }, 5000));
        }
        EXPECT_EQ(script.started, expected) << c.ageSeconds;
        // Ends this visit, so the next case begins with the screen being shown anew.
        vm.screenHidden();
    }
}

TEST(AccessDiagnosticsViewModel, LeavingDuringTheFirstCheckStopsItAndReturningStartsAgain)
{
    ScriptedScan script;
    AccessDiagnosticsServices services;
    services.scan = script.function();
    AccessDiagnosticsViewModel vm(services);

    vm.screenShown();
    ASSERT_TRUE(script.waitStarted(1));
    vm.screenHidden();
    EXPECT_FALSE(vm.scanning());
    // Becoming active while hidden, or before any result, does nothing.
    vm.applicationBecameActive();
    EXPECT_FALSE(vm.scanning());
    vm.screenShown();
    EXPECT_TRUE(vm.scanning());
    ASSERT_TRUE(script.waitStarted(2));
    vm.applicationBecameActive();
    // Raises the total to 2, which frees both the abandoned first check and the running second
    // one.
    script.release(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning(); }, 5000));
    // Still 2: becoming active during a check did not start another.
    EXPECT_EQ(script.started, 2);

    // With a result on show, becoming active re-checks whatever its age.
    vm.applicationBecameActive();
    // This script has no items, so it is having completed a check that matters here, not having
    // something to list.
    EXPECT_TRUE(vm.scanning());
    ASSERT_TRUE(script.waitStarted(3));
    script.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning(); }, 5000));
}

TEST(AccessDiagnosticsViewModel, PassesTheEditionFoldersAndUpdaterReadiness)
{
    ScriptedScan script;
    AccessDiagnosticCapabilities capabilities;
    int folders = 2;
    AccessDiagnosticsServices services;
    services.scan = script.function();
    services.capabilities = [&capabilities] { return capabilities; };
    services.authorizedFolderCount = [&folders] { return folders; };
    UpdaterController::Environment updaterEnvironment;
    // Far longer than the test takes, so the updater does not start by itself and its readiness
    // stays at initializing.
    updaterEnvironment.automaticStartDelayMs = 60'000;
    // Never calls back, so no feed arrives and nothing goes out to the network.
    updaterEnvironment.loadFeed = [](const QUrl&, std::function<void(std::optional<QByteArray>)>) {};
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.filePath(QStringLiteral("d.plist")));
    updaterEnvironment.defaults = &defaults;
    UpdaterController updater(updaterEnvironment);
    // A plain pointer: the updater, and the defaults it uses in turn, are declared before the view
    // model so that they outlive it.
    services.updater = &updater;
    AccessDiagnosticsViewModel vm(services);

    // The number is the total of checks started so far. The checks inside are EXPECT because
    // ASSERT returns without a value, which a lambda returning the input cannot do. The input is
    // read only after the check has ended.
    auto runOnce = [&](int number) {
        vm.rescan();
        EXPECT_TRUE(script.waitStarted(number));
        script.release();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !vm.scanning(); }, 5000));
        return script.inputs.back();
    };
    auto input = runOnce(1);
    EXPECT_EQ(input.authorizedFolderCount, 2);
    EXPECT_EQ(input.automaticUpdateReadiness, AutomaticUpdateReadiness::initializing);
    // The services hold references to both variables, so the next check asks again and sees the
    // new values.
    capabilities.usesInAppUpdater = false;
    folders = 0;
    input = runOnce(2);
    EXPECT_EQ(input.capabilities, capabilities);
    EXPECT_EQ(input.authorizedFolderCount, 0);
    // The updater is still set; the capability alone decides that no readiness is passed.
    EXPECT_FALSE(input.automaticUpdateReadiness.has_value());
}

TEST(AccessDiagnosticsViewModel, RemediesGoWhereTheyShould)
{
    ScriptedScan script;
    int folders = 1;
    QStringList calls;
    QList<QUrl> opened;
    // Every opening is reported as failed at first, which forces the fallback to the second
    // address.
    bool openSucceeds = false;
    QString identifier = QStringLiteral("net.pellucor.Harrowlight");
    AccessDiagnosticsServices services;
    services.scan = script.function();
    services.authorizedFolderCount = [&folders] { return folders; };
    services.goToSettings = [&] { calls << QStringLiteral("settings"); };
    services.chooseRecommendedScanFolders = [&] { calls << QStringLiteral("choose"); };
    services.openFullDiskSettings = [&] { calls << QStringLiteral("fullDisk"); };
    services.openLoginItemSettings = [&] { calls << QStringLiteral("loginItems"); };
    services.reveal = [&](const QString& path) { calls << QStringLiteral("reveal ") + path; };
    services.bundlePath = [] { return QStringLiteral("/opt/Harrowlight.app"); };
    services.bundleIdentifier = [&identifier] { return identifier; };
    services.openUrl = [&](const QUrl& url) {
        opened << url;
        return openSucceeds;
    };
    AccessDiagnosticsViewModel vm(services);

    // Folders already authorized: the settings screen, no check.
    vm.perform(QStringLiteral("folderAuthorization"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("settings")});
    EXPECT_FALSE(vm.scanning());
    // None yet: the folder choice, then a check.
    folders = 0;
    // The same remedy through the enum overload; the screen's string names go through the other
    // one.
    vm.perform(AccessDiagnosticAction::folderAuthorization);
    EXPECT_EQ(calls.last(), QStringLiteral("choose"));
    EXPECT_TRUE(vm.scanning());
    ASSERT_TRUE(script.waitStarted(1));
    script.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning(); }, 5000));

    calls.clear();
    vm.perform(QStringLiteral("fullDiskSettings"));
    vm.perform(QStringLiteral("loginItemSettings"));
    vm.perform(QStringLiteral("revealRunningCopy"));
    // An unknown name is ignored: it adds no call to the list and starts no check.
    vm.perform(QStringLiteral("noSuchAction"));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("fullDisk"), QStringLiteral("loginItems"),
                                  QStringLiteral("reveal /opt/Harrowlight.app")}));
    EXPECT_FALSE(vm.scanning());

    // The app's own notification page first, then the general one.
    vm.perform(QStringLiteral("notificationSettings"));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.at(0).toString(),
              QStringLiteral("x-apple.systempreferences:com.apple.Notifications-Settings.extension?id=net.pellucor.Harrowlight"));
    EXPECT_EQ(opened.at(1).toString(), QStringLiteral("x-apple.systempreferences:com.apple.preference.notifications"));
    opened.clear();
    openSucceeds = true;
    identifier.clear();
    vm.perform(QStringLiteral("notificationSettings"));
    ASSERT_EQ(opened.size(), 1);
    // One entry only, because a successful opening ends the attempt. An empty identifier does not
    // skip the app's page; the address just ends after "id=".
    EXPECT_EQ(opened.at(0).toString(), QStringLiteral("x-apple.systempreferences:com.apple.Notifications-Settings.extension?id="));
    EXPECT_FALSE(vm.scanning());
}

TEST(AccessDiagnosticsViewModel, RealScanAgainstAServerThatIsDown)
{
    // The program's own checks with the update service pointed at a closed port: the item says
    // it cannot connect, within the request's time limit.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // Read before closing, since a closed server reports port 0. Listening first lets the system
    // pick a free port, and closing it leaves nothing there to answer.
    const quint16 closedPort = probe.serverPort();
    probe.close();
    // Only the two members set below are replaced; the others keep what a default Environment
    // provides.
    AccessDiagnosticsProvider::Environment environment;
    environment.askUpdateService = [closedPort](const std::atomic<bool>& cancelled) {
        UpdateServiceRequest request;
        request.url = QUrl(QStringLiteral("https://127.0.0.1:%1/config/manifest.json").arg(closedPort));
        return AccessDiagnosticsProvider::askUpdateService(request, cancelled);
    };
    environment.notificationAuthorization = [] { return NotificationAuthorization::other; };
    AccessDiagnosticsServices services;
    // The environment is captured by value, so the scan works on its own copy while on another
    // thread.
    services.scan = [environment](const AccessDiagnosticsProvider::Input& input, const std::atomic<bool>& cancelled) {
        return AccessDiagnosticsProvider::scan(input, environment, cancelled);
    };
    AccessDiagnosticsViewModel vm(services);
    vm.rescan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning(); }, 9000));
    ASSERT_EQ(vm.items().size(), 7u);
    const auto update = std::find_if(vm.items().begin(), vm.items().end(),
                                     [](const AccessDiagnosticItem& i) { return i.kind == Kind::updateConnection; });
    // Must stop the test here: the lines below read through the iterator.
    ASSERT_NE(update, vm.items().end());
    EXPECT_EQ(update->summary, QStringLiteral("暂时无法连接更新服务"));
    EXPECT_EQ(update->status, Status::unknown);
    // Needing attention, it is listed before every item that does not.
    EXPECT_TRUE(needsAttention(vm.items().front().status));
}
