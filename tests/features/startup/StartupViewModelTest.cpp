// The startup view model over scripted engine results and a settable clock: what it publishes,
// counts and filters, which scan wins, what switching and clean-up turn into (messages, records,
// events, a rescan), what it ignores while busy, and when it scans by itself.
#include "features/startup/StartupViewModel.h"

#include "StartupFixture.h"

#include "LogTail.h"
#include "QtPrinters.h"
#include "ScopedLanguage.h"
#include "tests/platform/ImmutableFlag.h"
#include "GateDeadline.h"

#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

using namespace hl;

namespace {

// The id and the plist path are the same string, so a test can pass ids and compare paths
// interchangeably: item("com.v.a") has both as "/defs/com.v.a.plist".
LaunchItem item(const QString& label, LaunchActivation activation = LaunchActivation::login)
{
    LaunchItem i;
    i.id = QStringLiteral("/defs/") + label + QStringLiteral(".plist");
    i.plistPath = i.id;
    i.label = label;
    i.activation = activation;
    // An owner has to be set here, because dead() writes the assessment through it.
    i.owner = BackgroundOwner{};
    return i;
}

// A missing program alone makes an item a residual; the assessment decides whether it may also be
// cleaned. In these tests an orphaned item is a clean-up target, while normal and review ones are
// listed and left alone.
LaunchItem dead(const QString& label, BackgroundItemAssessment assessment = BackgroundItemAssessment::orphaned)
{
    LaunchItem i = item(label);
    i.programPath = QStringLiteral("/gone/") + label;
    i.programExists = false;
    i.owner->assessment = assessment;
    return i;
}

// One history record, just as the view model passes it to addActivity. Title and detail arrive as
// untranslated keys with their arguments, so tests compare them with sep() and not with interface
// text.
struct Activity {
    ActivityType type;
    QString title, detail, status;
    QStringList paths;
};

// A view model whose engine is scripted: a test fills the lists, starts an action, lets the event
// loop run, then reads what reached the services. The scripted results are returned as they stand,
// whatever items were passed, so a test has to name ids that fit its own groups.
struct Harness {
    // Messages are made in the interface's language; these tests read the Chinese ones.
    test::ScopedLanguage language{QStringLiteral("zh-Hans")};
    QList<LaunchGroup> groups;
    QList<AppBackgroundComponent> components;
    LaunchItems::ToggleResult toggle;
    LaunchItems::ResidualCleanupResult cleanup;
    // Atomic because the scan raises it on a worker while the test thread polls it.
    std::atomic<int> scans{0};
    QList<QList<LaunchItem>> toggled;
    QList<QList<LaunchItem>> cleaned;
    QList<Activity> activities;
    // Time stands still unless a test moves it, so lastScan() can be compared exactly with this
    // value.
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    // The services take it around the shared lists. Tests fill and read those lists without it,
    // which holds only while no scan or change is running, so wait with scanAndWait() or settle()
    // first.
    std::mutex mutex;
    // Runs inside the switch and the clean-up, on their worker, before they return.
    std::function<void()> duringChange = [] {};
    // Declared last so that it is destroyed first: its services capture this Harness, and the
    // lists, the mutex and the hook must outlive any worker that still uses them.
    std::unique_ptr<StartupViewModel> vm;

    Harness()
    {
        StartupServices s;
        // The count goes up when a scan starts, not when its result is published. A test that
        // needs the published lists also has to wait for scanning() to drop.
        s.scan = [this] {
            ++scans;
            std::lock_guard lock(mutex);
            return groups;
        };
        s.components = [this] {
            std::lock_guard lock(mutex);
            return components;
        };
        // The hook runs before the lock is taken, so a test can hold the change at a gate there
        // without blocking whoever else needs the mutex.
        s.setEnabled = [this](const QList<LaunchItem>& items, bool, const QString&) {
            duringChange();
            std::lock_guard lock(mutex);
            toggled << items;
            return toggle;
        };
        s.cleanupResiduals = [this](const QList<LaunchItem>& items, const QString&) {
            duringChange();
            std::lock_guard lock(mutex);
            cleaned << items;
            return cleanup;
        };
        // The workers write the records themselves.
        s.addActivity = [this](ActivityType type, const QString& title, const QString& detail, const QString& status,
                               const QStringList& paths) {
            std::lock_guard lock(mutex);
            activities << Activity{type, title, detail, status, paths};
        };
        s.now = [this] { return clock; };
        s.openSystemSettings = [] {};
        vm = std::make_unique<StartupViewModel>(std::move(s));
    }
    // Waits for both signs of a finished run: the counter shows that the engine was called, the
    // dropped flag that the result was taken in. qWaitFor keeps the event loop turning, which the
    // result needs to be delivered. Gives false after five seconds.
    bool scanAndWait()
    {
        const int before = scans;
        vm->scan();
        return QTest::qWaitFor([&] { return scans > before && !vm->scanning(); }, 5000);
    }
    // Both flags must be down in the same look. A finished change starts a rescan, so waiting for
    // busy() alone could return while the lists are still the old ones.
    bool settle() { return QTest::qWaitFor([&] { return !vm->busy() && !vm->scanning(); }, 5000); }
};

// The stored form of a text with one argument: the untranslated key, the unit separator U+001F,
// then the argument. sep("%@ 个后台项目", "2") keeps the placeholder in the key and carries "2" behind
// the separator.
QString sep(const QString& key, const QString& arg) { return key + QChar(0x1F) + arg; }

}  // namespace

TEST(StartupViewModel, PublishesCountsTabsAndComponentsThatNoItemRuns)
{
    Harness h;
    LaunchItem helper = item(QStringLiteral("com.foo.helper"));
    // The program lies inside Helper.app, which is also handed in as a component below. That
    // overlap is what makes the component drop out of the published list.
    helper.programPath = QStringLiteral("/Applications/Foo.app/Contents/Library/LoginItems/Helper.app/Contents/MacOS/Helper");
    const LaunchItem sync = item(QStringLiteral("com.foo.sync"), LaunchActivation::scheduled);
    const LaunchItem ownedDead = dead(QStringLiteral("com.foo.old"), BackgroundItemAssessment::normal);
    const LaunchItem orphan = dead(QStringLiteral("gone.vendor"));
    // Four items give startup 1, services 1 and residuals 2. The two dead ones are login items as
    // well, yet they count only as residuals, which is why startup is 1 and not 3.
    h.groups = {LaunchGroup{QStringLiteral("/Applications/Foo.app"), QStringLiteral("Foo"), QStringLiteral("/Applications/Foo.app"),
                            {helper, sync, ownedDead}},
                LaunchGroup{QStringLiteral("__orphan__::gone.vendor"), QStringLiteral("gone.vendor"), std::nullopt, {orphan}}};
    auto component = [](const QString& path) {
        return AppBackgroundComponent{path, QStringLiteral("Foo"), QStringLiteral("/Applications/Foo.app"), QStringLiteral("C"),
                                      path, QStringLiteral("App 扩展"), QStringLiteral("x"), std::nullopt};
    };
    // Three components go in and two come out. "Help" is a plain string prefix of the helper's
    // program path but not one of its parent folders, so a comparison that ignored the path
    // separator would wrongly drop it too.
    h.components = {component(QStringLiteral("/Applications/Foo.app/Contents/Library/LoginItems/Helper.app")),
                    component(QStringLiteral("/Applications/Foo.app/Contents/Library/LoginItems/Help")),
                    component(QStringLiteral("/Applications/Foo.app/Contents/PlugIns/Finder.appex"))};

    // Nothing before the first scan.
    for (const BackgroundProjectTab tab : allBackgroundProjectTabs)
        EXPECT_EQ(h.vm->count(tab), 0);
    EXPECT_TRUE(h.vm->visibleGroups().isEmpty());

    // The log's size is noted before the scan, so logSince() below returns only what this scan
    // wrote.
    const qint64 start = test::logSize();
    ASSERT_TRUE(h.scanAndWait());
    // The login item run by a listed definition is listed once, as that definition; a path that
    // merely starts alike is another component.
    ASSERT_EQ(h.vm->componentValues().size(), 2);
    EXPECT_EQ(h.vm->count(BackgroundProjectTab::startup), 1);
    EXPECT_EQ(h.vm->count(BackgroundProjectTab::services), 1);
    EXPECT_EQ(h.vm->count(BackgroundProjectTab::residuals), 2);
    EXPECT_EQ(h.vm->count(BackgroundProjectTab::extensions), 2);
    // The residuals tab lists both dead ones; only the orphan may be cleaned.
    EXPECT_EQ(h.vm->cleanableResiduals().size(), 1);
    EXPECT_EQ(h.vm->cleanableResiduals().first().label, QStringLiteral("gone.vendor"));

    h.vm->setSelectedTab(BackgroundProjectTab::residuals);
    // Groups are narrowed to the tab's items: Foo holds three, but only its dead one is left here.
    const auto residualGroups = h.vm->visibleGroups();
    ASSERT_EQ(residualGroups.size(), 2);
    EXPECT_EQ(residualGroups[0].items.size(), 1);
    EXPECT_EQ(residualGroups[0].items[0].label, QStringLiteral("com.foo.old"));
    h.vm->setSelectedTab(BackgroundProjectTab::services);
    ASSERT_EQ(h.vm->visibleGroups().size(), 1);
    // Extensions are components, not launch items, so this tab has no groups although its count is
    // 2.
    h.vm->setSelectedTab(BackgroundProjectTab::extensions);
    EXPECT_TRUE(h.vm->visibleGroups().isEmpty());

    const QString log = test::logSince(start);
    EXPECT_TRUE(log.contains(QLatin1String("[INFO] [startup] startup_items_scan_started"))) << log.toStdString();
    // The component count is the one after filtering, 2 and not the 3 handed in, while the items
    // are counted before any tab narrows them.
    EXPECT_TRUE(log.contains(QLatin1String("startup_items_scan_completed component_count=2 duration_ms=0 group_count=2 item_count=4")))
        << log.toStdString();
    EXPECT_EQ(h.vm->lastScan(), h.clock);
}

// The services tab's column says whether a service runs. The same Chinese text, "运行状态", is
// also the uninstaller's kind of leftover for an app's saved state: the column reads as a
// running state in every language, and as "运行状态" in Chinese.
TEST(StartupViewModel, ServicesColumnIsTheRunningState)
{
    Harness h;
    h.vm->setSelectedTab(BackgroundProjectTab::services);
    const struct {
        const char* code;
        const char* column;
        const char* leftoverKind;
    } cases[] = {
        {"zh-Hans", "运行状态", "运行状态"},
        {"en", "Running state", "Saved state"},
        {"fr", "État d’exécution", "État enregistré"},
        {"ja", "実行状態", "保存状態"},
    };
    // One view model serves all the languages, so the titles must be looked up at each call;
    // titles kept from the first language would fail from the second case on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        h.language.set(QString::fromLatin1(c.code));
        const QStringList titles = h.vm->columnTitles();
        ASSERT_EQ(titles.size(), 4);
        EXPECT_EQ(titles[1], QString::fromUtf8(c.column));
        // A plain lookup of the shared text gives the uninstaller's meaning. A column title that
        // went through the same lookup would read "Saved state" in English.
        EXPECT_EQ(ui(QStringLiteral("运行状态")), QString::fromUtf8(c.leftoverKind));
    }
}

TEST(StartupViewModel, OnlyTheNewestScanPublishes)
{
    Harness h;
    std::promise<void> release;
    // A shared future can be waited on from the scan's worker while the promise stays with the
    // test. The wait has a deadline, so a test that fails before releasing it does not hang its
    // worker.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> call{0};
    StartupServices s;
    // The post-increment tells the calls apart: the first sees 0 and waits at the gate, each later
    // one sees at least 1 and returns at once.
    s.scan = [&]() -> QList<LaunchGroup> {
        if (call++ == 0) {
            // The older scan: it read the state before a switch and finishes last.
            released.wait_for(test::gateDeadline);
            return {LaunchGroup{QStringLiteral("__unknown__"), QStringLiteral("old"), std::nullopt, {item(QStringLiteral("old.state"))}}};
        }
        return {LaunchGroup{QStringLiteral("__unknown__"), QStringLiteral("new"), std::nullopt, {item(QStringLiteral("new.state"))}}};
    };
    s.components = [] { return QList<AppBackgroundComponent>(); };
    // Declared after the promise, the counter and the future that its scan refers to, so it is
    // destroyed before them.
    StartupViewModel vm(std::move(s));
    vm.scan();
    // The first scan must be inside the engine before the second starts. Otherwise the second
    // could take call number 0, and the newer scan would be the one held back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return call == 1; }, 5000));
    vm.scan();
    // The newer run is done, the older still waits: the newer one's lists are shown, and the
    // view model no longer scans.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.groups().isEmpty(); }, 5000));
    EXPECT_EQ(vm.groups().first().name, QStringLiteral("new"));
    EXPECT_FALSE(vm.scanning());
    // Noted just before the old scan is let go, so a completion line that it wrote would be caught
    // below.
    const qint64 start = test::logSize();
    release.set_value();
    // There is no signal for a result that is ignored, so the event loop gets 200 ms in which the
    // old one could arrive and do harm.
    QTest::qWait(200);
    EXPECT_EQ(vm.groups().first().name, QStringLiteral("new"));
    EXPECT_FALSE(test::logSince(start).contains(QLatin1String("startup_items_scan_completed")));

    // While the newer one runs, "scanning" holds even when an older one finishes first.
    std::promise<void> first;
    std::promise<void> second;
    std::shared_future<void> firstReleased = first.get_future().share();
    std::shared_future<void> secondReleased = second.get_future().share();
    StartupServices t;
    std::atomic<int> calls{0};
    // Each call has a gate of its own, so the test picks the order in which they finish. Both
    // return empty lists; only scanning() tells the two runs apart here.
    t.scan = [&]() -> QList<LaunchGroup> {
        (calls++ == 0 ? firstReleased : secondReleased).wait_for(test::gateDeadline);
        return {};
    };
    t.components = [] { return QList<AppBackgroundComponent>(); };
    StartupViewModel other(std::move(t));
    other.scan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 5000));
    other.scan();
    // Both runs must be under way before the first gate opens, or the older one would not be
    // overtaken by a newer one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 2; }, 5000));
    first.set_value();
    QTest::qWait(200);
    EXPECT_TRUE(other.scanning());
    second.set_value();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !other.scanning(); }, 5000));
}

TEST(StartupViewModel, SwitchingTurnsItsResultIntoMessageRecordEventAndRescan)
{
    const LaunchItem a = item(QStringLiteral("com.v.a"));
    const LaunchItem b = item(QStringLiteral("com.v.b"));
    // The result's three lists are what changed, what failed and what needs System Settings, in
    // that order: {{a.id}, {}, {b.id}} is logged as succeeded=1 failed=0
    // requires_system_settings=1. Either of the last two being filled makes the event
    // "incomplete"; an empty result is still logged as completed, though the user is told that
    // nothing was done.
    const struct {
        const char* name;
        bool enable;
        LaunchItems::ToggleResult result;
        std::optional<QString> message;
        bool offersSettings;
        // True exactly where something changed. A partly failed switch is recorded, one that
        // changed nothing is not.
        bool recorded;
        const char* event;
    } cases[] = {
        {"settings needed to enable", true, {{a.id}, {}, {b.id}},
         QStringLiteral("该启动项还需要在系统设置中获得允许。完成后返回 Harrowlight 重新扫描即可更新状态。"), true, true,
         "[ERROR] [startup] startup_toggle_incomplete enabled=true failed=0 requires_system_settings=1 succeeded=1"},
        {"managed by the system, disabling", false, {{}, {}, {a.id}},
         QStringLiteral("该启动项由系统管理。请在系统设置中将它关闭，完成后返回 Harrowlight 重新扫描即可更新状态。"), true,
         false, "startup_toggle_incomplete enabled=false failed=0 requires_system_settings=1 succeeded=0"},
        {"nothing changed, some failed", false, {{}, {a.id}, {}},
         QStringLiteral("操作未完成，可能未授予管理员权限或系统限制了该项。"), false, false,
         "[ERROR] [startup] startup_toggle_incomplete enabled=false failed=1"},
        {"nothing changed, nothing failed", false, {},
         QStringLiteral("操作未完成，可能未授予管理员权限或系统限制了该项。"), false, false,
         "[NOTICE] [startup] startup_toggle_completed enabled=false failed=0"},
        {"partly", false, {{a.id}, {b.id}, {}}, QStringLiteral("已更改 1 项；有 1 项未能更改。请检查管理员授权后重试。"), false,
         true, "startup_toggle_incomplete enabled=false failed=1 requires_system_settings=0 succeeded=1"},
        {"all went", false, {{a.id, b.id}, {}, {}}, std::nullopt, false, true,
         "[NOTICE] [startup] startup_toggle_completed enabled=false failed=0 requires_system_settings=0 succeeded=2"},
    };
    for (const auto& c : cases) {
        // A new harness for each case keeps the toggled items, the records and the scan count from
        // carrying over.
        Harness h;
        LaunchItem first = a;
        LaunchItem second = b;
        // The change set holds the items whose state differs from the one asked for.
        first.disabled = c.enable;
        // Enabling needs items that are off and disabling needs items that are on. With both items
        // in the opposite state, both end up in the change set, hence the two expected below.
        second.disabled = c.enable;
        h.groups = {LaunchGroup{QStringLiteral("g"), QStringLiteral("Vendor"), std::nullopt, {first, second}}};
        ASSERT_TRUE(h.scanAndWait()) << c.name;
        h.toggle = c.result;
        const int scansBefore = h.scans;
        const qint64 start = test::logSize();
        h.vm->setGroupEnabled(QStringLiteral("g"), c.enable);
        // Read before the event loop turns again: the flag has to go up within the call itself, or
        // a second click could slip in.
        EXPECT_TRUE(h.vm->busy()) << c.name;
        ASSERT_TRUE(h.settle()) << c.name;
        ASSERT_EQ(h.toggled.size(), 1) << c.name;
        EXPECT_EQ(h.toggled.first().size(), 2) << c.name;
        EXPECT_EQ(h.vm->errorMessage(), c.message) << c.name;
        EXPECT_EQ(h.vm->offersSystemSettings(), c.offersSettings) << c.name;
        // The rescan follows in every case, also where nothing changed.
        EXPECT_EQ(h.scans, scansBefore + 1) << c.name;
        ASSERT_EQ(h.activities.size(), c.recorded ? 1 : 0) << c.name;
        if (c.recorded) {
            const Activity& r = h.activities.first();
            EXPECT_EQ(r.type, ActivityType::Clean) << c.name;
            EXPECT_EQ(r.title, sep(c.enable ? QStringLiteral("允许后台项目 · %@") : QStringLiteral("关闭后台项目 · %@"),
                                   QStringLiteral("Vendor")))
                << c.name;
            // The record counts what changed, not what was asked for: "partly" asks for 2 and
            // records 1.
            EXPECT_EQ(r.detail, sep(QStringLiteral("%@ 个后台项目"), QString::number(c.result.changed.size()))) << c.name;
            EXPECT_EQ(r.status, c.enable ? QStringLiteral("已启用") : QStringLiteral("已关闭")) << c.name;
        }
        const QString log = test::logSince(start);
        // This event is written before the outcome is known, so it has both items whatever the
        // result turns out to be.
        EXPECT_TRUE(log.contains(QStringLiteral("[NOTICE] [startup] startup_group_toggle_started enabled=%1 item_count=2")
                                     .arg(c.enable ? "true" : "false")))
            << c.name << log.toStdString();
        EXPECT_TRUE(log.contains(QLatin1String(c.event))) << c.name << log.toStdString();
    }
}

TEST(StartupViewModel, NothingToSwitchOrBusyDoesNothing)
{
    Harness h;
    LaunchItem on = item(QStringLiteral("com.v.on"));
    LaunchItem missing = dead(QStringLiteral("com.v.missing"), BackgroundItemAssessment::normal);
    LaunchItem self = item(QStringLiteral("com.v.self"));
    self.disabledInPlist = true;
    h.groups = {LaunchGroup{QStringLiteral("g"), QStringLiteral("V"), std::nullopt, {on, self}},
                LaunchGroup{QStringLiteral("r"), QStringLiteral("R"), std::nullopt, {missing, dead(QStringLiteral("gone"))}}};
    ASSERT_TRUE(h.scanAndWait());
    const qint64 start = test::logSize();
    h.vm->setGroupEnabled(QStringLiteral("g"), true);   // already on
    h.vm->setItemEnabled(on.id, true);                  // already on
    h.vm->setItemEnabled(self.id, true);                // its definition switches it off
    h.vm->setItemEnabled(missing.id, true);             // program gone
    h.vm->setGroupEnabled(QStringLiteral("nope"), false);
    h.vm->cleanResidualIds({missing.id});               // owned by an installed app
    h.vm->cleanResidualIds({});
    EXPECT_FALSE(h.vm->busy());
    // Gives a worker that was started by mistake time to reach the services before their lists are
    // checked.
    QTest::qWait(100);
    EXPECT_TRUE(h.toggled.isEmpty());
    EXPECT_TRUE(h.cleaned.isEmpty());
    EXPECT_EQ(test::logSince(start), QString());

    // One change at a time.
    std::promise<void> release;
    auto released = release.get_future().share();
    // A second view model over the same groups, because its switch has to stop at a gate and its
    // calls have to be counted.
    StartupServices s;
    s.scan = [&] { return h.groups; };
    s.components = [] { return QList<AppBackgroundComponent>(); };
    std::atomic<int> toggles{0};
    std::atomic<int> cleanups{0};
    s.setEnabled = [&](const QList<LaunchItem>&, bool, const QString&) {
        ++toggles;
        released.wait_for(test::gateDeadline);
        return LaunchItems::ToggleResult{};
    };
    s.cleanupResiduals = [&](const QList<LaunchItem>&, const QString&) {
        ++cleanups;
        return LaunchItems::ResidualCleanupResult{};
    };
    StartupViewModel vm(std::move(s));
    vm.scan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.groups().isEmpty(); }, 5000));
    vm.setItemEnabled(on.id, false);
    // For a single item the busy marker is the item's own id; a clean-up uses a fixed marker
    // instead.
    EXPECT_EQ(vm.busyGroup(), on.id);
    vm.setGroupEnabled(QStringLiteral("g"), false);
    vm.setItemEnabled(on.id, false);
    // An empty group id asks for the targets of all groups. The orphan "gone" is among them, so
    // the clean-up is refused because a switch is running and not for want of targets.
    vm.cleanResidualIds(vm.residualCleanupTargets(QString()));
    QTest::qWait(100);
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.busy(); }, 5000));
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(cleanups, 0);
}

TEST(StartupViewModel, ResidualCleanUpReportsWhatWentAndRecordsItsPaths)
{
    const LaunchItem one = dead(QStringLiteral("gone.one"));
    const LaunchItem two = dead(QStringLiteral("gone.two"));
    const LaunchItem three = dead(QStringLiteral("gone.three"));
    // Its program is gone like the others', but it is assessed for review, so it must not become a
    // target.
    const LaunchItem kept = dead(QStringLiteral("com.v.kept"), BackgroundItemAssessment::review);
    {
        Harness h;
        h.groups = {LaunchGroup{QStringLiteral("r"), QStringLiteral("R"), std::nullopt, {one, two, kept, three}}};
        ASSERT_TRUE(h.scanAndWait());
        h.vm->setSelectedTab(BackgroundProjectTab::residuals);
        // The group's button hands every item; only the dead, orphaned ones are targets.
        const QStringList targets = h.vm->residualCleanupTargets(QStringLiteral("r"));
        EXPECT_EQ(targets, (QStringList{one.id, two.id, three.id}));
        EXPECT_EQ(h.vm->cleanupConfirmationMessage(int(targets.size())),
                  QStringLiteral("将永久删除 3 个失效的后台启动定义，不会删除用户文件。"));
        // The first list is what was cleaned, the second what was not. The message reports 2 and
        // 1, and the record holds only the paths of the first list.
        h.cleanup = {{one.id, three.id}, {two.id}};
        const qint64 start = test::logSize();
        // The kept item's id is added by hand, past the filter of residualCleanupTargets(). Four
        // ids go in and three items reach the engine, so cleanResidualIds() has to check each item
        // again itself.
        h.vm->cleanResidualIds(targets + QStringList{kept.id});
        EXPECT_TRUE(h.vm->cleaningResiduals());
        EXPECT_EQ(h.vm->busyGroup(), QStringLiteral("__residual_cleanup__"));
        ASSERT_TRUE(h.settle());
        ASSERT_EQ(h.cleaned.size(), 1);
        EXPECT_EQ(h.cleaned.first().size(), 3);
        EXPECT_EQ(h.vm->errorMessage(), QStringLiteral("已清理 2 项；有 1 项未能清理。"));
        ASSERT_EQ(h.activities.size(), 1);
        EXPECT_EQ(h.activities[0].type, ActivityType::Delete);
        EXPECT_EQ(h.activities[0].title, QStringLiteral("清理后台残留"));
        EXPECT_EQ(h.activities[0].detail, sep(QStringLiteral("删除了 %@ 个失效启动定义"), QStringLiteral("2")));
        EXPECT_EQ(h.activities[0].status, QStringLiteral("已清理"));
        EXPECT_EQ(h.activities[0].paths, (QStringList{one.plistPath, three.plistPath}));
        const QString log = test::logSince(start);
        EXPECT_TRUE(log.contains(QLatin1String("[NOTICE] [startup] startup_residual_cleanup_started item_count=3")));
        EXPECT_TRUE(log.contains(QLatin1String("[NOTICE] [startup] startup_residual_cleanup_completed failed=1 succeeded=2")));
        EXPECT_FALSE(h.vm->cleaningResiduals());
    }
    {
        Harness h;
        h.groups = {LaunchGroup{QStringLiteral("r"), QStringLiteral("R"), std::nullopt, {one}}};
        ASSERT_TRUE(h.scanAndWait());
        // Nothing went, so the user gets a message of its own instead of "0 cleaned", and no
        // record is made.
        h.cleanup = {{}, {one.id}};
        h.vm->cleanResidualIds(h.vm->residualCleanupTargets(QString()));
        ASSERT_TRUE(h.settle());
        EXPECT_EQ(h.vm->errorMessage(), QStringLiteral("残留项目未能清理，可能未授予管理员权限或项目状态已经变化。"));
        EXPECT_TRUE(h.activities.isEmpty());

        // Made in the language in force when it is produced; the record stays a key.
        h.language.set(QStringLiteral("en"));
        h.cleanup = {{one.id}, {}};
        // The rescan after the failed run lists the item again, because the scripted groups are
        // unchanged. That is why there is still a target to clean.
        h.vm->cleanResidualIds(h.vm->residualCleanupTargets(QString()));
        ASSERT_TRUE(h.settle());
        // A count of 1 takes the English singular, "definition".
        EXPECT_EQ(h.vm->cleanupConfirmationMessage(1),
                  QStringLiteral("This permanently deletes 1 dead background launch definition. No user files are deleted."));
        ASSERT_EQ(h.activities.size(), 1);
        // The language is English by now, yet the record still carries the Chinese key; it is not
        // translated when it is written.
        EXPECT_EQ(h.activities[0].detail, sep(QStringLiteral("删除了 %@ 个失效启动定义"), QStringLiteral("1")));
    }
}

TEST(StartupViewModel, ScansWhenShownOnlyWhenStaleAndOnceAfterSystemSettings)
{
    Harness h;
    // With no earlier scan there is no age to judge, so the first showing scans.
    h.vm->showIfNeeded();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.scans == 1 && !h.vm->scanning(); }, 5000));
    // The counts are running totals. After the first scan, ages of 1 and 599 seconds leave it at
    // 1; at 600 seconds, ten minutes exactly, the lists are stale and the total becomes 2.
    const struct {
        qint64 seconds;
        int scans;
    } ages[] = {{1, 1}, {599, 1}, {600, 2}};
    // All ages are measured from the first scan. This works because the first two steps do not
    // scan and so do not move the last scan's time.
    const QDateTime scanned = h.clock;
    for (const auto& age : ages) {
        h.clock = scanned.addSecs(age.seconds);
        h.vm->showIfNeeded();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !h.vm->scanning(); }, 5000));
        EXPECT_EQ(h.scans, age.scans) << age.seconds;
    }
    // A clock set back makes the last scan's time lie in the future: stale.
    h.clock = h.vm->lastScan()->addSecs(-3600);
    h.vm->showIfNeeded();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.scans == 3 && !h.vm->scanning(); }, 5000));

    // Activations scan only after the hand-off to System Settings, and only once.
    h.vm->applicationBecameActive();
    QTest::qWait(50);
    EXPECT_EQ(h.scans, 3);
    // The clock has not moved since the third scan, so the fourth can only come from this hand-off
    // and not from the lists' age.
    h.vm->goToSystemSettings();
    EXPECT_TRUE(h.vm->awaitingSystemSettingsRefresh());
    h.vm->applicationBecameActive();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.scans == 4 && !h.vm->scanning(); }, 5000));
    EXPECT_FALSE(h.vm->awaitingSystemSettingsRefresh());
    h.vm->applicationBecameActive();
    QTest::qWait(50);
    EXPECT_EQ(h.scans, 4);
}

// A quit while a switch or a clean-up runs: the view model goes without another turn of the event
// loop, so its result handler never runs; what was changed is still in the history.
TEST(StartupViewModel, AQuitDuringAChangeKeepsItsRecord)
{
    const LaunchItem agent = item(QStringLiteral("com.vendor.agent"));
    const LaunchItem gone = dead(QStringLiteral("com.vendor.gone"));
    // Each start function scripts the engine's result and then begins the change, so one body
    // below covers both kinds. A switch records no paths, a clean-up the deleted definition's
    // path.
    const struct {
        const char* name;
        std::function<void(Harness&)> start;
        const char* detail;
        ActivityType type;
        QStringList paths;
    } cases[] = {
        {"switch off",
         [&](Harness& h) {
             h.toggle.changed = {agent.id};
             h.vm->setItemEnabled(agent.id, false);
         },
         "%@ 个后台项目", ActivityType::Clean, {}},
        {"clean-up",
         [&](Harness& h) {
             h.cleanup.cleaned = {gone.id};
             h.vm->cleanResidualIds({gone.id});
         },
         "删除了 %@ 个失效启动定义", ActivityType::Delete, {gone.plistPath}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.groups = {LaunchGroup{QStringLiteral("g1"), QStringLiteral("Vendor"), std::nullopt, {agent}},
                    LaunchGroup{QStringLiteral("g2"), QStringLiteral("com.vendor.gone"), std::nullopt, {gone}}};
        ASSERT_TRUE(h.scanAndWait());
        // The first semaphore tells the test that the worker is inside the change, the second lets
        // the worker go on.
        QSemaphore entered;
        QSemaphore release;
        h.duringChange = [&] {
            entered.release();
            test::passGate(release);
        };
        c.start(h);
        // Blocks without turning the event loop. Waiting with qWaitFor here could deliver the
        // result and run the very handler that this test has to keep out.
        ASSERT_TRUE(entered.tryAcquire(1, 5000));
        release.release();
        // The gate is opened first because destroying the view model has to outlast the worker:
        // the record is expected right after this line, with no further wait.
        h.vm.reset();  // no turn of the event loop in between

        ASSERT_EQ(h.activities.size(), 1);
        EXPECT_EQ(h.activities[0].type, c.type);
        EXPECT_EQ(h.activities[0].detail, sep(QString::fromUtf8(c.detail), QStringLiteral("1")));
        EXPECT_EQ(h.activities[0].paths, c.paths);
    }
}

// Definitions that cannot be deleted (the immutable flag stops root too), one in the user's folder
// and one handed to the administrator run, are told as not cleaned and kept out of the record;
// the one that went is the only path recorded, and the rescan still lists the other two.
TEST(StartupViewModel, DefinitionsThatCannotBeDeletedAreToldAndLeftOutOfTheRecord)
{
    test::ScopedLanguage language{QStringLiteral("zh-Hans")};
    test::StartupFixture f;
    // Nothing is created at this path, so all three definitions point at a missing program and
    // count as dead.
    const QString gone = f.root() + QStringLiteral("/opt/gone/bin/gone");
    const QString removable =
        f.plist(f.userAgents(), QStringLiteral("gone.free.plist"), test::StartupFixture::runs(QStringLiteral("gone.free"), gone));
    const QString stuckUser =
        f.plist(f.userAgents(), QStringLiteral("gone.stuck.plist"), test::StartupFixture::runs(QStringLiteral("gone.stuck"), gone));
    const QString stuckDaemon = f.plist(f.globalDaemons(), QStringLiteral("gone.daemon.plist"),
                                        test::StartupFixture::runs(QStringLiteral("gone.daemon"), gone));
    // The flags go on before the scan, so the clean-up meets them already set. Where they cannot
    // be set the files would simply be deleted, and the test is skipped.
    test::ImmutableFlag userFlag(stuckUser);
    test::ImmutableFlag daemonFlag(stuckDaemon);
    if (!userFlag.ok() || !daemonFlag.ok())
        GTEST_SKIP() << "the immutable flag is refused here (needs root on ext4/btrfs/xfs)";

    std::mutex mutex;
    QList<Activity> activities;
    StartupServices s;
    // The real scan and clean-up run here, over the fixture's folders, since what is tested
    // depends on files that the system refuses to delete.
    s.scan = [&] { return LaunchItems::scan(f.environment()); };
    s.components = [] { return QList<AppBackgroundComponent>(); };
    s.cleanupResiduals = [&](const QList<LaunchItem>& items, const QString& prompt) {
        return LaunchItems::cleanupResiduals(items, prompt, f.environment());
    };
    s.addActivity = [&](ActivityType type, const QString& title, const QString& detail, const QString& status,
                        const QStringList& paths) {
        std::lock_guard lock(mutex);
        activities << Activity{type, title, detail, status, paths};
    };
    s.openSystemSettings = [] {};
    StartupViewModel vm(std::move(s));
    vm.scan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning() && !vm.groups().isEmpty(); }, 10000));
    const QStringList targets = vm.residualCleanupTargets(QString());
    // Compared as sets because the order in which the scan finds the definitions does not matter
    // here.
    ASSERT_EQ(QSet<QString>(targets.begin(), targets.end()), (QSet<QString>{removable, stuckUser, stuckDaemon}));

    vm.cleanResidualIds(targets);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.cleaningResiduals(); }, 20000));
    // The rescan starts once the clean-up ends, so this second wait is needed before
    // cleanableResiduals() is read at the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning(); }, 10000));
    EXPECT_EQ(vm.errorMessage(), QStringLiteral("已清理 1 项；有 2 项未能清理。"));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(activities.size(), 1);
        EXPECT_EQ(activities[0].detail, sep(QStringLiteral("删除了 %@ 个失效启动定义"), QStringLiteral("1")));
        EXPECT_EQ(activities[0].paths, QStringList{removable});
    }
    EXPECT_FALSE(QFileInfo::exists(removable));
    EXPECT_TRUE(QFileInfo::exists(stuckUser));
    EXPECT_TRUE(QFileInfo::exists(stuckDaemon));
    // Taken from the rescanned lists. A scanned item's id is its definition's path, so the ids can
    // be compared with the files directly.
    QSet<QString> left;
    for (const LaunchItem& item : vm.cleanableResiduals())
        left.insert(item.id);
    EXPECT_EQ(left, (QSet<QString>{stuckUser, stuckDaemon}));
}

// An item started by several conditions: its kind reads each condition in the interface's
// language, not the Chinese joined text (which no table holds).
TEST(StartupViewModel, AKindOfSeveralStartConditionsReadsEachInTheLanguage)
{
    Harness h;
    LaunchItem service = item(QStringLiteral("com.foo.agent"), LaunchActivation::onDemand);
    service.programPath = QStringLiteral("/opt/foo/agent");
    // The conditions are stored as Chinese keys, one for each. Joined first and looked up
    // afterwards, they would match no table entry and stay Chinese in every language.
    service.triggerLabels = {QStringLiteral("App 需要时启动"), QStringLiteral("定时启动")};
    h.groups = {LaunchGroup{QStringLiteral("__unknown__"), QStringLiteral("其他应用"), std::nullopt, {service}}};
    ASSERT_TRUE(h.scanAndWait());
    h.vm->setSelectedTab(BackgroundProjectTab::services);
    // Walks rows, sections and items in the nested maps that the interface gets. A key that is
    // absent reads as an empty list, so a changed layout shows up as too few kinds in the
    // comparison.
    auto kinds = [&] {
        QStringList out;
        for (const QVariant& row : h.vm->rowList())
            for (const QVariant& section : row.toMap().value(QStringLiteral("sections")).toList())
                for (const QVariant& i : section.toMap().value(QStringLiteral("items")).toList())
                    out << i.toMap().value(QStringLiteral("kindText")).toString();
        return out;
    };
    EXPECT_EQ(kinds(), QStringList{QStringLiteral("App 需要时启动 · 定时启动")});
    // There is no rescan between the languages, so the kind has to be put together anew each time
    // the rows are read.
    h.language.set(QStringLiteral("en"));
    EXPECT_EQ(kinds(), QStringList{QStringLiteral("Starts when an app needs it · Starts on a timer")});
    h.language.set(QStringLiteral("fr"));
    EXPECT_EQ(kinds(), QStringList{QStringLiteral("Démarre quand une app en a besoin · Démarre selon un minuteur")});
}
