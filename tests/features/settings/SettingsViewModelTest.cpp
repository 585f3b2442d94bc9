// The settings view model over fakes of what it changes: the login item and its switch, the
// tray icon setting, the language, duplicate exclusions, manual rule updates, the access row's
// check, device information, support links and the diagnostic log export.
#include "features/settings/SettingsViewModel.h"
#include "access/AccessDiagnosticsViewModel.h"
#include "access/ScanDirectoryAccessCenter.h"
#include "platform/UserDefaults.h"
#include "services/LocalizationManager.h"
#include "QtPrinters.h"
#include "ScopedLanguage.h"
#include "TempTree.h"
#include "TestHome.h"
#include "GateDeadline.h"
#include "LaterTemp.h"
#include "LogTail.h"
#include "ScopedEnvironment.h"
#include "core/Bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace hl {
namespace {

// Stands in for the folder dialog. The request is noted before the answer is looked up, so
// cancelled picks are recorded too.
struct FakeFolderPicker : FolderPicker {
    QStringList answers;  // each pick takes the first; none left: cancelled
    QList<Request> requests;
    Result pick(const Request& request) override
    {
        requests << request;
        if (answers.isEmpty())
            return {};
        return {true, {answers.takeFirst()}};
    }
};

// Unlike the folder picker, the answer is not used up: it is returned for each pick until the test
// changes it.
struct FakeSavePicker : SavePicker {
    std::optional<QString> answer;  // none: cancelled
    QList<Request> requests;
    Result pick(const Request& request) override
    {
        requests << request;
        return answer ? Result{true, *answer} : Result{};
    }
};

// One recorded diagnostic event. The category is not kept, so tests compare level, name and
// metadata.
struct Event {
    DiagnosticLevel level;
    QString name;
    DiagnosticMetadata metadata;
};

// A view model over fakes, with its defaults in a temporary folder.
struct Fixture {
    // Declared before the defaults, whose file path is built from it. Members are made in order
    // and destroyed in reverse, so the folder also outlives the defaults.
    test::TempDir dir;
    platform::UserDefaults defaults{dir.path() + QStringLiteral("/defaults.plist")};
    // What the view model is told when it asks for the login item's status. Tests write it
    // directly to play a change made outside the program.
    LoginItem::Status status = LoginItem::Status::NotRegistered;
    // By default a request succeeds and the status follows it. Tests replace this to play a
    // refusal or a status that does not follow.
    std::function<bool(bool)> setLoginItem = [this](bool on) {
        status = on ? LoginItem::Status::Enabled : LoginItem::Status::NotRegistered;
        return true;
    };
    // Each request is added before it is carried out, so refused requests are listed as well.
    QList<bool> loginItemCalls;
    int loginSettingsOpened = 0;
    std::shared_ptr<FakeFolderPicker> folders = std::make_shared<FakeFolderPicker>();
    std::shared_ptr<FakeSavePicker> saves = std::make_shared<FakeSavePicker>();
    // What successive forced updates return. It needs at least one entry before an update is
    // started, because the last entry is reused once the list runs out.
    std::vector<RuleUpdateOutcome> outcomes;
    // Counts forced updates and picks the outcome. It is atomic so that the update can count while
    // the test thread reads; a test sets it to 0 to start again at the first outcome.
    std::atomic<int> forced{0};
    std::map<QString, RuleUpdateRecord> records;
    // Empty by default, and calling an empty std::function throws, so a test that gets as far as
    // exporting must set it first.
    std::function<bool(const QString&, int*, QString*)> exportLog;
    // Guards the event list, which background work may add to while the test thread reads it.
    std::mutex eventsMutex;
    QList<Event> events;
    RuntimeConfig config = RuntimeConfig::defaults();
    QStringList copied;
    QList<QUrl> opened;
    QStringList screens;
    // Not owned. A test that sets it must keep the object alive longer than this fixture, for
    // instance by declaring it first.
    AccessDiagnosticsViewModel* access = nullptr;
    // Declared last so that it is destroyed first, while the fakes that its services point to
    // still exist.
    std::unique_ptr<SettingsViewModel> vm;

    // Builds the services over this fixture's fields. The lambdas hold "this" and read the fields
    // at the time of the call, so a test can change a field after the view model is made; the
    // fixture itself must stay where it is. A test that needs a different service edits the
    // returned value and makes the view model itself.
    SettingsServices services()
    {
        SettingsServices s;
        s.capabilities = [] { return DistributionCapabilities::direct(); };
        s.defaults = &defaults;
        s.setLoginItem = [this](bool on) {
            loginItemCalls << on;
            return setLoginItem(on);
        };
        s.loginItemStatus = [this] { return status; };
        s.openLoginItemSettings = [this] { ++loginSettingsOpened; };
        s.scanDirectoryAccess = [] { return nullptr; };
        s.accessDiagnostics = [this] { return access; };
        s.go = [this](const QString& screen) { screens << screen; };
        s.folderPicker = folders;
        s.savePicker = saves;
        s.ruleVersions = [] { return RuleVersions{3, 5, 8}; };
        s.ruleRecords = [this] { return records; };
        s.forceRuleUpdate = [this] {
            const int n = forced++;
            // Stops at the last entry: with two outcomes, calls 0, 1 and 2 return entries 0, 1 and
            // 1.
            return outcomes.at(std::min<std::size_t>(std::size_t(n), outcomes.size() - 1));
        };
        s.exportLog = [this](const QString& path, int* error, QString* message) { return exportLog(path, error, message); };
        s.record = [this](DiagnosticLevel level, DiagnosticCategory, const QString& event, const DiagnosticMetadata& metadata) {
            std::lock_guard lock(eventsMutex);
            events << Event{level, event, metadata};
        };
        s.runtimeConfig = [this] { return config; };
        s.helperStatusKey = [] { return QStringLiteral("按需启用"); };
        s.fullDiskAccessGranted = [] { return false; };
        s.systemVersion = [] { return QStringLiteral("Debian GNU/Linux 12 (bookworm)"); };
        s.infoValue = [](const QString& key) -> QVariant {
            if (key == QLatin1String("CFBundleShortVersionString"))
                return QStringLiteral("1.2.0");
            if (key == QLatin1String("CFBundleVersion"))
                return QStringLiteral("45");
            // Other keys give an invalid value, as for an entry that is absent.
            return {};
        };
        s.copyText = [this](const QString& text) { copied << text; };
        s.openUrl = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        // A fixed clock, so that the proposed log name can be compared in full: 16 December 2026,
        // 21:04:09 becomes 20261216-210409.
        s.now = [] { return QDateTime(QDate(2026, 12, 16), QTime(21, 4, 9)); };
        return s;
    }
    SettingsViewModel& make()
    {
        vm = std::make_unique<SettingsViewModel>(services());
        return *vm;
    }
    // Copies the names under the lock, so the caller can compare the list without holding it.
    QStringList eventNames()
    {
        std::lock_guard lock(eventsMutex);
        QStringList out;
        for (const Event& e : events)
            out << e.name;
        return out;
    }
};

TEST(SettingsViewModel, TurningTheLoginSwitchOnRegistersAndRemembersTheChoice)
{
    Fixture f;
    SettingsViewModel& vm = f.make();
    vm.screenShown();
    EXPECT_FALSE(vm.launchAtLogin());
    vm.toggleLaunchAtLogin();
    EXPECT_TRUE(vm.launchAtLogin());
    // One toggle makes one request, although the switch changes and the status is read again along
    // the way.
    EXPECT_EQ(f.loginItemCalls, QList<bool>{true});
    // The choice is stored once the request has succeeded; the refusal test below finds nothing
    // stored under this key.
    EXPECT_TRUE(f.defaults.boolValue(QStringLiteral("didChooseLoginItem")));
    EXPECT_FALSE(vm.showLoginItemApproval());

    // Removed elsewhere (the desktop's own startup settings): the return to the program reads
    // it anew and the change handler turns the item off, as the switch now says.
    f.status = LoginItem::Status::NotRegistered;
    vm.applicationBecameActive();
    EXPECT_FALSE(vm.launchAtLogin());
    EXPECT_EQ(f.loginItemCalls, (QList<bool>{true, false}));
    // A page made afresh starts from the status as it is: nothing to change.
    vm.screenShown();
    EXPECT_EQ(f.loginItemCalls, (QList<bool>{true, false}));
}

TEST(SettingsViewModel, AnApprovalNeededRefusalPutsTheSwitchBackAndAsks)
{
    Fixture f;
    // The request fails and the status says why. It is this pair, a refusal together with
    // RequiresApproval, that raises the alert.
    f.setLoginItem = [&f](bool) {
        f.status = LoginItem::Status::RequiresApproval;
        return false;
    };
    SettingsViewModel& vm = f.make();
    vm.screenShown();
    QSignalSpy approval(&vm, &SettingsViewModel::showLoginItemApprovalChanged);
    vm.toggleLaunchAtLogin();
    EXPECT_FALSE(vm.launchAtLogin());
    EXPECT_TRUE(vm.showLoginItemApproval());
    // A refused request stores no choice at all: the value is absent, not false.
    EXPECT_FALSE(f.defaults.value(QStringLiteral("didChooseLoginItem")).isValid());
    // The switch went back to off by itself: that change asked for "off" once, and stopped.
    EXPECT_EQ(f.loginItemCalls, (QList<bool>{true, false}));
    // "取消": the alert goes, nothing else.
    vm.dismissLoginItemApproval();
    EXPECT_FALSE(vm.showLoginItemApproval());
    EXPECT_EQ(f.loginSettingsOpened, 0);

    // Asked again, then "打开系统设置授权"; approved there, the return shows the switch on.
    vm.toggleLaunchAtLogin();
    ASSERT_TRUE(vm.showLoginItemApproval());
    vm.openLoginItemSettings();
    // Opening the settings also closes the alert, while the dismissal above closed it without
    // opening anything.
    EXPECT_EQ(f.loginSettingsOpened, 1);
    EXPECT_FALSE(vm.showLoginItemApproval());
    f.status = LoginItem::Status::Enabled;
    // The requests must succeed from here on, because a switch that changes on the return to the
    // program goes through the same change handler as a click.
    f.setLoginItem = [](bool) { return true; };
    vm.applicationBecameActive();
    EXPECT_TRUE(vm.launchAtLogin());

    // Another failure that needs no approval: no alert, the switch tells the truth.
    f.setLoginItem = [](bool) { return false; };
    // The request still fails, but this status is not RequiresApproval, so the switch drops to off
    // without an alert.
    f.status = LoginItem::Status::NotFound;
    vm.screenShown();
    EXPECT_FALSE(vm.launchAtLogin());
    EXPECT_FALSE(vm.showLoginItemApproval());
}

// The switch over the real login item, for a copy of the program run from a download in a sticky
// folder (/tmp): such a copy may not be named in the login entry, so turning the switch on is
// refused with the usual failure and the switch shows off; from an installed copy it turns on.
TEST(SettingsViewModel, TheLoginSwitchShowsOffWhenThisCopyMayNotStartAtLogin)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a root-owned sticky folder";
    // The installed copy must be one that may be named for later, wherever the temporary folder lies.
    if (!test::laterPlaceMissing().isEmpty())
        GTEST_SKIP() << "needs root to mount a place for programs named for later: " << qPrintable(test::laterPlaceMissing());
    test::TestHome home;
    // Without XDG_CONFIG_HOME the configuration folder is .config in the home folder, which is the
    // test home here. A value from the real environment would move the login entry away from the
    // path checked below.
    const test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    const QString entry = home.file(QStringLiteral(".config/autostart/net.pellucor.Harrowlight.agent.desktop"));
    test::LaterDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // A bundle's agent below `base`, every folder made 0755.
    auto bundle = [&](const QString& base) {
        // Returns the Contents folder, which is the path that the bundle override below takes.
        const QString contents = base + QStringLiteral("/Harrowlight.app/Contents");
        EXPECT_TRUE(QDir().mkpath(contents + QStringLiteral("/MacOS")));
        // Climbs from MacOS to the folder just below the temporary one: MacOS, Contents,
        // Harrowlight.app, download, tmp. The slash in the test ends the loop there. The modes are
        // set outright so that the umask of the test run can't change the result.
        for (QString folder = contents + QStringLiteral("/MacOS"); folder.startsWith(dir.path() + u'/');
             folder = QFileInfo(folder).path())
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        QFile agent(contents + QStringLiteral("/MacOS/harrowlight-agent"));
        EXPECT_TRUE(agent.open(QIODevice::WriteOnly));
        agent.write("#!/bin/sh\n");
        agent.close();
        ::chmod(QFile::encodeName(agent.fileName()).constData(), 0755);
        return contents;
    };
    const QString download = bundle(dir.filePath(QStringLiteral("tmp/download")));
    // Must come after the bundle is made, because that loop also sets tmp to 0755 and would undo
    // the sticky, world-writable mode.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("tmp"))).constData(), 01777), 0);
    // The same bundle, but none of the folders made for it is writable by others. The place is the
    // one difference between the two copies.
    const QString installed = bundle(dir.filePath(QStringLiteral("Applications")));
    // The override holds for the whole process. A destructor puts it back, so it also happens when
    // a failed ASSERT leaves the test early.
    struct BundleBack {
        ~BundleBack() { Bundle::overrideContentsDirectoryForTesting(QStringLiteral(HL_TEST_BUNDLE_CONTENTS)); }
    } bundleBack;

    Bundle::overrideContentsDirectoryForTesting(download);
    Fixture f;
    SettingsServices services = f.services();
    // With these two emptied, the fakes are out of the way and the real login item is used. The
    // checks on the entry file below depend on that.
    services.setLoginItem = {};
    services.loginItemStatus = {};
    f.vm = std::make_unique<SettingsViewModel>(services);
    SettingsViewModel& vm = *f.vm;
    vm.screenShown();
    EXPECT_FALSE(vm.launchAtLogin());
    // Marks the end of the log before the toggle, so the search below covers just the lines that
    // this toggle adds.
    const qint64 start = test::logSize();
    vm.toggleLaunchAtLogin();
    EXPECT_FALSE(vm.launchAtLogin());
    // This refusal can't be lifted by an approval in the system settings, so no alert is shown.
    EXPECT_FALSE(vm.showLoginItemApproval());
    EXPECT_FALSE(QFile::exists(entry));
    const QString log = test::logSince(start);
    // Two lines are expected: the reason, naming the agent inside the downloaded copy, and then
    // the general failure of the change with its error code.
    EXPECT_TRUE(log.contains(QLatin1String("[NOTICE] [security] login_item_program_untrusted path=") + download
                             + QLatin1String("/MacOS/harrowlight-agent")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("[ERROR] [startup] login_item_change_failed enabled=true error_code=1")))
        << log.toStdString();

    // The view model stays the same and just the bundle's place changes, so the place is looked up
    // at the toggle and not remembered from the start.
    Bundle::overrideContentsDirectoryForTesting(installed);
    vm.toggleLaunchAtLogin();
    EXPECT_TRUE(vm.launchAtLogin());
    EXPECT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(f.defaults.boolValue(QStringLiteral("didChooseLoginItem")));
}

TEST(SettingsViewModel, TheTrayIconSwitchWritesTheStoredSettingAndFollowsIt)
{
    Fixture f;
    // Stored by something else as text: not a setting, so the default.
    f.defaults.setValue(QStringLiteral("menuBarIcon"), QStringLiteral("no"));
    SettingsViewModel& vm = f.make();
    vm.screenShown();
    EXPECT_TRUE(vm.menuBarIcon());
    vm.toggleMenuBarIcon();
    EXPECT_FALSE(vm.menuBarIcon());
    // The value is stored as a real boolean, so it replaces the text that stood under the key.
    EXPECT_EQ(f.defaults.value(QStringLiteral("menuBarIcon")), QVariant(false));
    // The tray's own switch writes the same key: the row follows.
    f.defaults.setValue(QStringLiteral("menuBarIcon"), true);
    EXPECT_TRUE(vm.menuBarIcon());
}

TEST(SettingsViewModel, ExclusionsRoundTripThroughTheStoredRules)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    // Gives the test its own home folder, which the "~" in the displayed paths refers to.
    test::TestHome home;
    Fixture f;
    // Stored twice by an older run; another value the page does not edit stays.
    ScanRules stored;
    stored.customExcludeDirNames = {QStringLiteral("vendor")};
    stored.customExcludePaths = {home.path() + QStringLiteral("/Old"), QStringLiteral("/srv/data"),
                                 home.path() + QStringLiteral("/Old")};
    // Saved before the page is shown, because showing the page is what loads the rules.
    stored.save(f.defaults);
    SettingsViewModel& vm = f.make();
    vm.screenShown();
    // Loading keeps the duplicate: three entries were stored and three are listed.
    ASSERT_EQ(vm.excludePaths().size(), 3);
    EXPECT_EQ(vm.excludePaths().first().toMap().value(QStringLiteral("display")), QStringLiteral("~/Old"));

    // 4101 characters, longer than the 4096 that Linux allows for a path. It must be stored whole,
    // neither cut nor dropped.
    const QString longPath = QStringLiteral("/srv/") + QString(4096, u'x');
    // Used up in order by the first three picks below, which leaves the fourth without an answer
    // and so cancelled.
    f.folders->answers = {home.path(), QStringLiteral("/srv/data"), longPath};
    vm.addExcludeFolder();
    vm.addExcludeFolder();  // already there: nothing
    vm.addExcludeFolder();
    EXPECT_EQ(f.folders->requests.first().prompt, QStringLiteral("排除此文件夹"));
    EXPECT_FALSE(f.folders->requests.first().multiple);
    vm.addExcludeFolder();  // cancelled
    // Removes by path and not by position, so both stored copies of this folder go at once.
    vm.removeExcludePath(home.path() + QStringLiteral("/Old"));
    vm.toggleBuiltinDevDirs();

    const ScanRules reloaded = ScanRules::load(f.defaults);
    // Read back from the defaults, so the changes were saved. The old folder is gone twice over,
    // the repeated /srv/data was not added again, and the new entries follow in the order picked.
    EXPECT_EQ(reloaded.customExcludePaths, (QStringList{QStringLiteral("/srv/data"), home.path(), longPath}));
    EXPECT_EQ(reloaded.customExcludeDirNames, QStringList{QStringLiteral("vendor")});
    EXPECT_FALSE(reloaded.useBuiltinDevDirs);
    EXPECT_EQ(vm.rules(), reloaded);
    // The home folder itself is shown as a bare "~", while a folder inside it gets "~/" and its
    // name.
    EXPECT_EQ(vm.excludePaths().at(1).toMap().value(QStringLiteral("display")), QStringLiteral("~"));

    // Garbage under the key: the page starts from the defaults and its first change replaces it.
    f.defaults.setValue(QStringLiteral("scanRules"), QByteArrayLiteral("{not json"));
    vm.screenShown();
    EXPECT_TRUE(vm.excludePaths().isEmpty());
    EXPECT_TRUE(vm.useBuiltinDevDirs());
    f.folders->answers = {QStringLiteral("/srv/new")};
    vm.addExcludeFolder();
    EXPECT_EQ(ScanRules::load(f.defaults).customExcludePaths, QStringList{QStringLiteral("/srv/new")});
}

TEST(SettingsViewModel, AManualUpdateThatJoinedASkippingRunAsksOnceMore)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    Fixture f;
    using R = RuleUpdateResult;
    // The first outcome has no results, which is a run that skipped its packs; the second has
    // results. An empty result list is what makes the view model ask again.
    f.outcomes = {{{3, 5, 8}, {}}, {{4, 5, 8}, {R::updated(4), R::upToDate(5), R::failed(8, QStringLiteral("network"))}}};
    SettingsViewModel& vm = f.make();
    vm.screenShown();
    EXPECT_EQ(vm.ruleSummary(), QStringLiteral("尚未检查"));
    // Added after the summary was first read, so the changed summary further down shows that the
    // records were read again.
    f.records[QStringLiteral("vendor")] = {QDateTime::currentDateTime(), std::nullopt, 8, QStringLiteral("failed"), std::nullopt};
    vm.updateRules();
    EXPECT_TRUE(vm.rulesUpdating());
    vm.updateRules();  // refused while one runs
    // Turns the event loop while waiting, which lets the result reach the view model. The limit of
    // 5000 ms keeps a stuck update from hanging the test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.rulesUpdating(); }, 5000));
    // Two runs in all: the skipping one and its repeat. The second click while updating added
    // none.
    EXPECT_EQ(f.forced, 2);
    // The cleanup rules did move from 3 to 4, but the notice tells just the failure. The new
    // version still shows in the version list.
    EXPECT_EQ(vm.ruleUpdateNotice(), QStringLiteral("1 个规则库更新失败，已保留当前安全版本。"));
    EXPECT_EQ(vm.ruleVersions(), (RuleVersions{4, 5, 8}));
    EXPECT_EQ(vm.ruleSummary(), QStringLiteral("1 项检查失败"));
    // The details follow the order cleanup, threats, uninstall, so index 2 is the "vendor" pack.
    const QVariantMap vendor = vm.ruleDetails().at(2).toMap();
    EXPECT_EQ(vendor.value(QStringLiteral("statusKind")), QStringLiteral("failed"));
    EXPECT_EQ(vendor.value(QStringLiteral("version")), QStringLiteral("v8"));
    EXPECT_TRUE(vendor.value(QStringLiteral("checked")).toString().startsWith(QStringLiteral("最近检查：")));
    // There is no record for the first pack, so its text for the last check is empty and not a
    // placeholder.
    EXPECT_TRUE(vm.ruleDetails().at(0).toMap().value(QStringLiteral("checked")).toString().isEmpty());
    vm.clearRuleUpdateNotice();
    EXPECT_FALSE(vm.hasRuleUpdateNotice());

    // A run with results is asked for once.
    f.forced = 0;
    // These are the versions that the first run left behind, so nothing moves and the notice is
    // "up to date".
    f.outcomes = {{{4, 5, 8}, {R::upToDate(4), R::upToDate(5), R::upToDate(8)}}};
    vm.updateRules();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.rulesUpdating(); }, 5000));
    EXPECT_EQ(f.forced, 1);
    EXPECT_EQ(vm.ruleUpdateNotice(), QStringLiteral("已是最新规则（清理 v4 · 威胁 v5 · 卸载 v8）。"));
}

// A diagnostic log folder with three rotated files and the current one.
struct LogFolder {
    test::TempDir dir;
    // The path is asked for through a function that holds "this", so a LogFolder must not be moved
    // or copied.
    DiagnosticLogStore store{[this] { return dir.path() + QStringLiteral("/logs"); }, {}, false};
    LogFolder()
    {
        QDir().mkpath(dir.path() + QStringLiteral("/logs"));
        // Each file holds one line with its own name, which lets a joined export show the order in
        // which the files were read. A higher number is an older file.
        for (const char* name : {"diagnostics.log.3", "diagnostics.log.2", "diagnostics.log.1", "diagnostics.log"}) {
            QFile file(dir.path() + QStringLiteral("/logs/") + QLatin1String(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("line of ") + name + '\n');
        }
    }
};

TEST(SettingsViewModel, ExportJoinsTheLogFilesOldestFirstWithTheStartedEvent)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    LogFolder log;
    Fixture f;
    // The two argument lists differ in order: the service takes the error before the message, the
    // store takes the message first.
    f.exportLog = [&log](const QString& path, int* error, QString* message) { return log.store.exportTo(path, message, error); };
    // The events go to the store being exported, as the program's do.
    SettingsServices services = f.services();
    services.record = [&log, &f](DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                                 const DiagnosticMetadata& metadata) {
        // Written to the store first and then noted for the test, so the export can contain its
        // own started event.
        log.store.record(level, category, event, metadata);
        std::lock_guard lock(f.eventsMutex);
        f.events << Event{level, event, metadata};
    };
    f.vm = std::make_unique<SettingsViewModel>(std::move(services));
    SettingsViewModel& vm = *f.vm;
    vm.screenShown();

    // Cancelled: one notice-level event, no notice.
    vm.exportDiagnosticLog();
    // The proposed name comes from the fixture's fixed clock. The picker was asked even though
    // this attempt ends as cancelled.
    EXPECT_EQ(f.saves->requests.first().proposedName, QStringLiteral("Harrowlight-Diagnostics-20261216-210409.log"));
    EXPECT_FALSE(vm.hasDiagnosticLogNotice());
    EXPECT_EQ(f.events.last().level, DiagnosticLevel::Notice);
    EXPECT_EQ(f.events.last().name, QStringLiteral("diagnostic_log_export_cancelled"));

    const QString target = log.dir.path() + QStringLiteral("/exported.log");
    f.saves->answer = target;
    vm.exportDiagnosticLog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.hasDiagnosticLogNotice(); }, 5000));
    EXPECT_EQ(vm.diagnosticLogNotice(), QStringLiteral("诊断日志已导出。"));
    QFile exported(target);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = exported.readAll().split('\n');
    // Makes sure that something follows the four lines written by the folder before the list is
    // sliced.
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines.mid(0, 4), (QList<QByteArray>{"line of diagnostics.log.3", "line of diagnostics.log.2",
                                                  "line of diagnostics.log.1", "line of diagnostics.log"}));
    // The current file as it was when the export ran: this export's start is in it, its end not.
    const QByteArray rest = lines.mid(4).join('\n');
    // Events are appended to the current file, so they follow its own first line. The cancelled
    // event from the attempt above is in this part too.
    EXPECT_TRUE(rest.contains("diagnostic_log_export_started")) << rest.constData();
    EXPECT_FALSE(rest.contains("diagnostic_log_export_completed")) << rest.constData();
    // Skips the first event, which belongs to the cancelled attempt.
    EXPECT_EQ(f.eventNames().mid(1), (QStringList{QStringLiteral("diagnostic_log_export_started"),
                                                  QStringLiteral("diagnostic_log_export_completed")}));
    vm.clearDiagnosticLogNotice();
    EXPECT_FALSE(vm.hasDiagnosticLogNotice());
}

TEST(SettingsViewModel, AnExportThatCannotWriteGivesTheFailureNoticeAndTheErrorEvent)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    LogFolder log;
    // An ordinary file used as if it were a folder: a path below it fails with ENOTDIR.
    QFile plain(log.dir.path() + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QDir().mkpath(log.dir.path() + QStringLiteral("/readonly"));
    // Readable and enterable but not writable, so creating a file in it fails with EACCES for
    // ordinary users.
    QFile::setPermissions(log.dir.path() + QStringLiteral("/readonly"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    struct Case {
        QString target;
        int error;
    };
    QList<Case> cases{
        {log.dir.path() + QStringLiteral("/plain/exported.log"), ENOTDIR},
        {log.dir.path() + QStringLiteral("/gone/exported.log"), ENOENT},
    };
    // Root writes into a read-only folder anyway.
    if (geteuid() != 0)
        cases << Case{log.dir.path() + QStringLiteral("/readonly/exported.log"), EACCES};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        // A new fixture for each target keeps the event list to that one export, while the log
        // folder is shared by them all.
        Fixture f;
        f.exportLog = [&log](const QString& path, int* error, QString* message) { return log.store.exportTo(path, message, error); };
        f.saves->answer = c.target;
        SettingsViewModel& vm = f.make();
        vm.exportDiagnosticLog();
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm.hasDiagnosticLogNotice(); }, 5000));
        EXPECT_EQ(vm.diagnosticLogNotice(), QStringLiteral("诊断日志导出失败，请稍后重试。"));
        // The notice alone doesn't show that the background work is over. Waiting for it here
        // means the event list is complete when it is compared.
        vm.waitForWorkers();
        ASSERT_EQ(f.eventNames(), (QStringList{QStringLiteral("diagnostic_log_export_started"),
                                               QStringLiteral("diagnostic_log_export_failed")}));
        const Event failed = f.events.last();
        EXPECT_EQ(failed.level, DiagnosticLevel::Error);
        EXPECT_EQ(failed.metadata.at(QStringLiteral("error_domain")), QStringLiteral("NSPOSIXErrorDomain"));
        // The code is the errno of the failed write, stored as text, so it tells the three causes
        // apart although the notice is the same for all.
        EXPECT_EQ(failed.metadata.at(QStringLiteral("error_code")), QString::number(c.error));
        // A failed export leaves no file at the target, not even an empty one.
        EXPECT_FALSE(QFile::exists(c.target));
    }
    // The log files themselves are untouched.
    QFile current(log.dir.path() + QStringLiteral("/logs/diagnostics.log.3"));
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    EXPECT_EQ(current.readAll(), QByteArray("line of diagnostics.log.3\n"));
    // Gives the write permission back before the temporary folder is cleaned up.
    QFile::setPermissions(log.dir.path() + QStringLiteral("/readonly"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(SettingsViewModel, AQuitDuringAnExportKeepsItsOutcomeEvent)
{
    Fixture f;
    // The first semaphore reports that the export has begun, the second holds it there until the
    // test lets it go on.
    QSemaphore entered, release;
    f.exportLog = [&](const QString&, int*, QString*) {
        entered.release();
        test::passGate(release);
        return true;
    };
    f.saves->answer = QStringLiteral("/nowhere/exported.log");
    SettingsViewModel& vm = f.make();
    vm.exportDiagnosticLog();
    // Without this wait the view model could be gone before the export had started, and the test
    // would cover a different case.
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    // Opened before the view model is destroyed, so that a destructor waiting for the export is
    // not held up by the gate.
    release.release();
    // Gone before the event loop turns: the result never reaches the page, the log has it.
    f.vm.reset();
    // The completed event is recorded without the event loop's help and is in the list by the time
    // the destructor has returned.
    EXPECT_EQ(f.eventNames(), (QStringList{QStringLiteral("diagnostic_log_export_started"),
                                           QStringLiteral("diagnostic_log_export_completed")}));
}

// An access check whose results and times the test sets.
struct AccessFixture {
    QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(12, 0));
    // The time stamped on a result, kept apart from the clock above so that a test can set the two
    // separately. It starts out equal to it.
    QDateTime checkedAt = now;
    // How many items need attention. It is read after the gate, so a test can still change it
    // while a check is waiting there.
    int attention = 0;
    std::atomic<int> scans{0};
    // Open by default with 1000 permits. Taking them all makes the next check wait; giving them
    // back lets it go on.
    QSemaphore gate{1000};
    std::unique_ptr<AccessDiagnosticsViewModel> vm;
    AccessFixture()
    {
        AccessDiagnosticsServices s;
        s.now = [this] { return now; };
        s.scan = [this](const AccessDiagnosticsProvider::Input&, const std::atomic<bool>&) {
            // Counted before the gate, so a check that is still waiting is already visible to the
            // test.
            ++scans;
            test::passGate(gate);
            AccessDiagnosticResult result;
            result.checkedAt = checkedAt;
            AccessDiagnosticItem fine;
            fine.status = AccessDiagnosticStatus::normal;
            // One normal item is in the result even when nothing needs attention, so the row reads
            // "Normal" from a result that has items.
            result.items.push_back(fine);
            for (int i = 0; i < attention; ++i) {
                AccessDiagnosticItem item;
                item.kind = AccessDiagnosticKind::loginItem;
                item.status = AccessDiagnosticStatus::attention;
                result.items.push_back(item);
            }
            return result;
        };
        // The view model is the last member and so goes first, while the gate and counters used by
        // its scan function still exist.
        vm = std::make_unique<AccessDiagnosticsViewModel>(std::move(s));
    }
    // Gives false after 5000 ms, so callers assert on it. With no check running it returns at
    // once.
    bool settled() { return QTest::qWaitFor([this] { return !vm->scanning(); }, 5000); }
};

TEST(SettingsViewModel, TheAccessRowChecksWhenItsResultIsMissingOrTenMinutesOld)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    AccessFixture access;
    Fixture f;
    f.access = access.vm.get();
    SettingsViewModel& vm = f.make();
    EXPECT_EQ(vm.accessStatusText(), QStringLiteral("尚未扫描"));

    access.gate.acquire(1000);  // the first check waits
    vm.screenShown();
    // Waits until the check has really begun and stands at the gate; the status text is then read
    // in the middle of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return access.scans == 1; }, 5000));
    EXPECT_EQ(vm.accessStatusText(), QStringLiteral("检测中…"));
    vm.screenShown();  // shown again while it runs: no second check
    access.attention = 1;
    access.gate.release(1000);
    ASSERT_TRUE(access.settled());
    EXPECT_EQ(access.scans, 1);
    EXPECT_EQ(vm.accessStatusText(), QStringLiteral("1 项 · 建议检查"));
    EXPECT_TRUE(vm.accessNeedsAttention());

    // The limit is inclusive. After a check at 12:00:00, the page shown at 12:09:59 starts none
    // and at 12:10:00 starts one. The negative row is a clock set back by a minute: a result from
    // the future is not trusted to be fresh, so it is checked again.
    const struct {
        qint64 seconds;  // since the last check
        bool checks;
    } cases[] = {{599, false}, {600, true}, {-60, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        // The 599-second row runs no check, so the old attention result stays until the 600-second
        // row replaces it. That is why the status is compared after the loop.
        access.attention = 0;
        // The clock that many seconds past the last check; a check now is stamped now.
        access.now = access.vm->lastScan()->addSecs(c.seconds);
        access.checkedAt = access.now;
        // The counter runs on through the rows, so each row compares the difference and not the
        // total.
        const int before = access.scans;
        vm.screenShown();
        ASSERT_TRUE(access.settled());
        EXPECT_EQ(access.scans - before, c.checks ? 1 : 0);
    }
    EXPECT_EQ(vm.accessStatusText(), QStringLiteral("状态正常"));
    vm.openAccessDiagnostics();
    vm.openActivityLog();
    EXPECT_EQ(f.screens, (QStringList{QStringLiteral("accessDiagnostics"), QStringLiteral("log")}));
}

TEST(SettingsViewModel, ChoosingALanguageStoresItAfterTheClick)
{
    const test::ScopedLanguage shown(QStringLiteral("zh-Hans"));
    test::TempDir dir;
    platform::UserDefaults defaults(dir.path() + QStringLiteral("/language.plist"));
    defaults.setValue(QStringLiteral("appLanguage"), QStringLiteral("tlh"));  // no such entry
    // Loads the real string tables from the source tree, since the names compared below come from
    // them.
    LocalizationManager manager(defaults, QStringLiteral(HL_SOURCE_DIR "/resources/strings"));
    Fixture f;
    SettingsServices s = f.services();
    s.localization = &manager;
    // Declared after the manager that it points to, so it is destroyed before it.
    SettingsViewModel vm(std::move(s));
    // An unknown stored code is shown as "automatic", yet no entry in the list is ticked, because
    // none has that code.
    EXPECT_EQ(vm.currentLanguageName(), QStringLiteral("自动"));
    for (const QVariant& language : vm.languages())
        EXPECT_FALSE(language.toMap().value(QStringLiteral("checked")).toBool());
    EXPECT_EQ(vm.languages().size(), 12);

    QSignalSpy changed(&vm, &SettingsViewModel::languageChanged);
    vm.chooseLanguage(QStringLiteral("en"));
    // Not inside the click that chose it: the page is rebuilt by the change.
    EXPECT_EQ(manager.code(), QStringLiteral("tlh"));
    // The change is made once the event loop turns, so the test has to run the loop to see it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.code() == QLatin1String("en"); }, 2000));
    EXPECT_EQ(defaults.value(QStringLiteral("appLanguage")), QVariant(QStringLiteral("en")));
    // At least one signal is required; the exact number is left open.
    EXPECT_GE(changed.size(), 1);
    EXPECT_EQ(vm.currentLanguageName(), QStringLiteral("English"));
    const QVariantList languages = vm.languages();
    EXPECT_TRUE(languages.at(1).toMap().value(QStringLiteral("checked")).toBool());
    // Names the English table does not translate are shown as written.
    EXPECT_EQ(languages.at(3).toMap().value(QStringLiteral("name")), QStringLiteral("繁體中文"));
}

TEST(SettingsViewModel, DeviceInformationIsTenFactsOfThisMoment)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    Fixture f;
    // An item that still waits for approval does not start with the system, so the report must
    // call it off.
    f.status = LoginItem::Status::RequiresApproval;
    SettingsViewModel& vm = f.make();
    vm.openDeviceInfo();
    EXPECT_TRUE(vm.showDeviceInfo());
    vm.copyDeviceInfo();
    ASSERT_EQ(f.copied.size(), 1);
    const QStringList lines = f.copied.first().split(u'\n');
    // Compares all ten lines in order. The language is given by its code, the tray icon counts as
    // on because nothing is stored for it, and the other facts come from the fixture's services.
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("应用版本: 1.2.0 (45)"), QStringLiteral("分发渠道: 官网奥斯特拉版"),
                           QStringLiteral("系统版本: Debian GNU/Linux 12 (bookworm)"),
                           QStringLiteral("硬件架构: ") + SettingsText::buildArchitecture(), QStringLiteral("界面语言: zh-Hans"),
                           QStringLiteral("随系统启动: 未开启"), QStringLiteral("菜单栏图标: 已开启"),
                           QStringLiteral("卸载服务: 按需启用"), QStringLiteral("卸载协议: 3"), QStringLiteral("完全磁盘访问: 未授权")}));
    EXPECT_FALSE(f.copied.first().endsWith(u'\n'));
    EXPECT_TRUE(vm.deviceInfoCopied());
    // Shown again: the copy button is back to its first text.
    vm.closeDeviceInfo();
    vm.openDeviceInfo();
    EXPECT_FALSE(vm.deviceInfoCopied());

    // The same facts in English, values as they are.
    language.set(QStringLiteral("en"));
    // Changed between the two copies: the second report must say "On", which shows that the facts
    // are gathered at the copy and not kept from the first one.
    f.status = LoginItem::Status::Enabled;
    vm.copyContactDiagnosticInfo();
    // The contact page has its own "copied" mark and its own event, though it copies the same ten
    // facts.
    EXPECT_TRUE(vm.contactInfoCopied());
    const QStringList english = f.copied.last().split(u'\n');
    ASSERT_EQ(english.size(), 10);
    EXPECT_EQ(english.at(0), QStringLiteral("App Version: 1.2.0 (45)"));
    EXPECT_EQ(english.at(4), QStringLiteral("Interface Language: en"));
    EXPECT_EQ(english.at(5), QStringLiteral("Launch at Login: On"));
    EXPECT_EQ(english.at(8), QStringLiteral("Uninstall Protocol: 3"));
    EXPECT_EQ(f.eventNames(), (QStringList{QStringLiteral("device_information_copied"),
                                           QStringLiteral("support_diagnostic_information_copied")}));
}

TEST(SettingsViewModel, TheSupportMailCarriesTheRequestAndTheDeviceLines)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    Fixture f;
    // Blanks, "?", "&", "#" and non-ASCII in the configured address stay in the address.
    f.config.supportEmail = QStringLiteral("help me?&#支持@example.com");
    SettingsViewModel& vm = f.make();
    vm.sendSupportEmail();
    ASSERT_EQ(f.opened.size(), 1);
    const QUrl mail = f.opened.first();
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    // The whole address is the path. Had its "?" or "#" been left bare, the rest would have been
    // taken for the query or the fragment.
    EXPECT_EQ(mail.path(QUrl::FullyDecoded), f.config.supportEmail);
    EXPECT_EQ(QUrlQuery(mail).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Harrowlight 支持请求 - 1.2.0 (45)"));
    const QString body = QUrlQuery(mail).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    // The request text comes first, then a blank line and a "---" line, and the device report
    // begins right after it.
    EXPECT_TRUE(body.startsWith(QStringLiteral("请描述遇到的问题，并附上诊断信息，方便我们更快定位。\n\n---\n应用版本: 1.2.0 (45)\n")))
        << body.toStdString();
    EXPECT_TRUE(body.endsWith(QStringLiteral("完全磁盘访问: 未授权")));
    // The opened URL and the text version of the address are built for the same values and must
    // agree in fully encoded form.
    EXPECT_EQ(mail.toString(QUrl::FullyEncoded),
              SettingsText::supportMailtoText(f.config.supportEmail, vm.supportEmailSubject(), vm.supportEmailBody()));

    // No address configured: the deployment's own.
    f.config.supportEmail.clear();
    // Just the presence of a fallback is checked, so the test does not depend on which address a
    // deployment uses.
    EXPECT_FALSE(vm.supportEmail().isEmpty());

    vm.openHomepage();
    vm.openPrivacyPolicy();
    // Index 0 is the mail opened above; the two pages follow in the order of the calls.
    EXPECT_EQ(f.opened.at(1), f.config.url(&RuntimeURLs::homepage));
    EXPECT_EQ(f.opened.at(2), f.config.url(&RuntimeURLs::privacyPolicy));
    // Each of the three links records its own event, and reading the support address records none.
    EXPECT_EQ(f.eventNames(), (QStringList{QStringLiteral("support_email_opened"), QStringLiteral("support_homepage_opened"),
                                           QStringLiteral("support_privacy_opened")}));
}

}  // namespace
}  // namespace hl
