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
#include "rules/RuleResource.h"

#include "ScopedEnvironment.h"

using namespace hl;

namespace {

// The view model over the real engine in the fixture's home and system root, with a residual
// monitor of its own; the stand-in engine only records.
struct OverEngine {
    UninstallEnvironment env;
    platform::UserDefaults defaults;
    UninstallResidualMonitor monitor;
    test::FakeUninstallEngine recorder;
    UninstallerViewModel vm;

    explicit OverEngine(const test::UninstallFixture& fx)
        : env(fx.environment), defaults(fx.home.file(QStringLiteral("defaults.plist"))), monitor(monitorOptions(fx)),
          vm(services())
    {
        QObject::connect(&monitor, &UninstallResidualMonitor::candidatesChanged, &vm,
                         &UninstallerViewModel::residualCandidatesChanged);
    }

    UninstallResidualMonitor::Options monitorOptions(const test::UninstallFixture& fx)
    {
        UninstallResidualMonitor::Options options;
        options.defaults = &defaults;
        options.environment = env;
        options.runningApplications = [] { return QList<platform::RunningApplication>{}; };
        options.launchPollMilliseconds = 0;
        options.ownBundlePath = fx.at(QStringLiteral("/Applications/Harrowlight.app"));
        return options;
    }

    UninstallerServices services()
    {
        UninstallerServices s = recorder.services();
        const UninstallEnvironment env = this->env;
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
        s.monitor.candidates = [this] { return monitor.candidates(); };
        s.monitor.observe = [this](const QList<InstalledAppInfo>& apps, ResidualCleanupScope scope, bool useScope) {
            monitor.observe(apps, scope, useScope);
        };
        s.monitor.retainUserData = [this](const InstalledAppInfo& app, const QList<AssociatedFile>& files) {
            monitor.retainUserData(app, files);
        };
        s.monitor.reconcileAfterCleanup = [this](const UninstallResidualCandidate& c) { monitor.reconcileAfterCleanup(c); };
        return s;
    }
};

}  // namespace

TEST(UninstallerOverEngine, RemovesAnAppKeepsItsUserDataAndOffersItLater)
{
    test::UninstallFixture fx;
    const QString bundle = fx.bundle(QStringLiteral("~/Applications/Demo.app"), QStringLiteral("com.example.demo"));
    const QString cache = fx.file(QStringLiteral("~/Library/Caches/com.example.demo/cache.db"), 8192);
    const QString data = fx.file(QStringLiteral("~/Library/Application Support/com.example.demo/notes.db"), 4096);
    OverEngine engine(fx);
    UninstallerViewModel& vm = engine.vm;
    test::FakeUninstallEngine& recorder = engine.recorder;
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

// PyCharm in ~/Applications with the built-in pack, whose JetBrains rule calls the tools' folders
// in Application Support settings: the folder holding the user's scratch file is the user's data.
// The decision sheet offers to remove it; an uninstall that keeps the user's data leaves the
// scratch file and offers it afterwards, one that removes it moves it to the Trash. The caches
// go either way.
TEST(UninstallerOverEngine, TheBuiltInPacksSettingsFolderIsTheUsersDataOnTheSheet)
{
    for (const bool includeUserData : {false, true}) {
        SCOPED_TRACE(includeUserData ? "removing the user's data" : "keeping the user's data");
        test::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
        test::UninstallFixture fx;
        const auto builtIn = VendorRules::decode(RuleResource::bundled(QStringLiteral("vendor-rules")).value_or(QByteArray()));
        ASSERT_TRUE(builtIn);
        fx.environment.vendorRules = *builtIn;
        const QString bundle = fx.bundle(QStringLiteral("~/Applications/PyCharm.app"), QStringLiteral("com.jetbrains.pycharm"));
        const QString settings = fx.folder(QStringLiteral("~/Library/Application Support/JetBrains/PyCharm2024.1"));
        const QString scratch = fx.file(QStringLiteral("~/Library/Application Support/JetBrains/PyCharm2024.1/scratches/scratch.py"), 100);
        const QString cache = fx.file(QStringLiteral("~/Library/Caches/JetBrains/PyCharm2024.1/index.bin"), 8192);
        OverEngine engine(fx);
        UninstallerScreenModel screen;
        screen.setProperty("followsActivation", false);
        screen.setVm(&engine.vm);
        screen.shown();
        ASSERT_TRUE(test::settled(engine.vm));
        ASSERT_EQ(engine.vm.apps().size(), 1);
        ASSERT_EQ(engine.vm.userDataFiles().size(), 1);
        EXPECT_EQ(engine.vm.userDataFiles().first().url, settings);

        screen.pressUninstall();
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.confirming(); }));
        EXPECT_TRUE(screen.decisionHasUserData());
        screen.decisionUninstall(includeUserData);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.hasAlert(); }, 10000));
        EXPECT_FALSE(QFileInfo::exists(bundle));
        EXPECT_FALSE(QFileInfo::exists(cache));
        const QString trashed = fx.home.file(QStringLiteral(".local/share/Trash/files/PyCharm2024.1/scratches/scratch.py"));
        EXPECT_EQ(QFileInfo::exists(scratch), !includeUserData);
        EXPECT_EQ(QFileInfo::exists(trashed), includeUserData);
        // Kept, it is offered once the app is gone.
        EXPECT_EQ(engine.vm.bannerEntries().size(), includeUserData ? 0 : 1);
    }
}
