// The view model over the real uninstall engine in a temporary home: a bundle and its leftovers
// are listed, found, removed (the user data kept) and the kept data comes back as a leftover
// offer, with the records that go with it.
#include "UninstallerFixture.h"
#include "tests/features/uninstall/UninstallFixture.h"

#include "features/uninstall/InstalledApplications.h"
#include "features/uninstall/LeftoverDiscovery.h"
#include "features/uninstall/UninstallFlow.h"
#include "services/LogText.h"
#include "platform/UserDefaults.h"

using namespace hl;

TEST(UninstallerOverEngine, RemovesAnAppKeepsItsUserDataAndOffersItLater)
{
    test::UninstallFixture fx;
    const QString bundle = fx.bundle(QStringLiteral("~/Applications/Demo.app"), QStringLiteral("com.example.demo"));
    const QString cache = fx.file(QStringLiteral("~/Library/Caches/com.example.demo/cache.db"), 8192);
    const QString data = fx.file(QStringLiteral("~/Library/Application Support/com.example.demo/notes.db"), 4096);
    const UninstallEnvironment env = fx.environment;

    platform::UserDefaults defaults(fx.home.file(QStringLiteral("defaults.plist")));
    UninstallResidualMonitor::Options options;
    options.defaults = &defaults;
    options.environment = env;
    options.runningApplications = [] { return QList<platform::RunningApplication>{}; };
    options.launchPollMilliseconds = 0;
    options.ownBundlePath = fx.at(QStringLiteral("/Applications/Harrowlight.app"));
    UninstallResidualMonitor monitor(options);

    test::FakeUninstallEngine recorder;
    UninstallerServices s = recorder.services();
    s.installedApps = [env](const QStringList& roots) { return AppUninstall::installedApps(roots, env); };
    s.associatedCount = [env](const InstalledAppInfo& app, ResidualCleanupScope scope, const QList<InstalledAppInfo>& apps) {
        return int(AppUninstall::associatedURLs(app, scope, apps, env).size());
    };
    s.associatedFiles = [env](const InstalledAppInfo& app, ResidualCleanupScope scope, const QList<InstalledAppInfo>& apps) {
        return AppUninstall::associatedFiles(app, scope, apps, env);
    };
    s.sizeOf = &AppUninstall::sizeOf;
    s.inspect = [](const QString& path) -> std::optional<AppInspection> { return AppInspection::inspect(path); };
    s.remove = [env](const QList<AssociatedFile>& files, AppRemovalStrategy strategy, bool scope) {
        return AppUninstall::removeNow(files, strategy, scope, AppUninstall::RemovalContext{env, nullptr});
    };
    s.exists = [](const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); };
    s.monitor.candidates = [&monitor] { return monitor.candidates(); };
    s.monitor.observe = [&monitor](const QList<InstalledAppInfo>& apps, ResidualCleanupScope scope, bool useScope) {
        monitor.observe(apps, scope, useScope);
    };
    s.monitor.retainUserData = [&monitor](const InstalledAppInfo& app, const QList<AssociatedFile>& files) {
        monitor.retainUserData(app, files);
    };
    s.monitor.reconcileAfterCleanup = [&monitor](const UninstallResidualCandidate& c) { monitor.reconcileAfterCleanup(c); };

    UninstallerViewModel vm(std::move(s));
    QObject::connect(&monitor, &UninstallResidualMonitor::candidatesChanged, &vm, &UninstallerViewModel::residualCandidatesChanged);
    vm.startIfNeeded();
    ASSERT_TRUE(test::settled(vm));
    ASSERT_EQ(vm.apps().size(), 1);
    EXPECT_EQ(vm.apps().first().name, QStringLiteral("Demo"));
    ASSERT_TRUE(vm.selected());
    ASSERT_GE(vm.associated().size(), 3);
    EXPECT_EQ(vm.associated().first().kind, QStringLiteral("应用本体"));
    ASSERT_EQ(vm.userDataFiles().size(), 1);
    EXPECT_TRUE(vm.userDataFiles().first().url.endsWith(QStringLiteral("com.example.demo")));
    EXPECT_TRUE(vm.inspection() && vm.inspection()->bundleIdentifier == QStringLiteral("com.example.demo"));

    std::optional<std::optional<AppUninstallResult>> result;
    vm.uninstallSelected(false, [&](std::optional<AppUninstallResult> r) { result = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->failed, 0);
    EXPECT_FALSE(QFileInfo::exists(bundle));
    EXPECT_FALSE(QFileInfo::exists(cache));
    EXPECT_TRUE(QFileInfo::exists(data));
    EXPECT_TRUE(vm.apps().isEmpty());
    EXPECT_FALSE(vm.selected());
    ASSERT_EQ(recorder.activities.size(), 1u);
    EXPECT_EQ(recorder.activities[0].title, QStringLiteral("彻底卸载「%@」") + LogText::sep + QStringLiteral("Demo"));
    EXPECT_EQ(recorder.activities[0].status, QStringLiteral("已卸载"));
    EXPECT_TRUE(recorder.activities[0].detail.startsWith(QStringLiteral("已清理 %@ 项 · 保留 %@ 项用户数据")));

    // The kept data is offered once the app is gone, and can be cleaned from the banner.
    const QVariantList banner = vm.bannerEntries();
    ASSERT_EQ(banner.size(), 1);
    EXPECT_EQ(banner[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Demo"));
    EXPECT_TRUE(banner[0].toMap().value(QStringLiteral("offerable")).toBool());
}
