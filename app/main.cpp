// Entry of the main program: one instance per user, the delegate, and the one window.
#include "shell/ActivityLogViewModel.h"
#include "AppDelegate.h"
#include "shell/AppState.h"
#include "SingleInstance.h"
#include "access/AccessDiagnosticsViewModel.h"
#include "features/diskmap/DiskMapWiring.h"
#include "features/systemdata/SystemDataSnapshotStore.h"
#include "features/systemdata/SystemDataWiring.h"
#include "access/FullDiskAccess.h"
#include "access/ScanDirectoryAccessCenter.h"
#include "core/ActivityStore.h"
#include "services/LocalizationManager.h"
#include "features/largefiles/DuplicatesViewModel.h"
#include "features/largefiles/LargeFilesViewModel.h"
#include "shell/DesignTokens.h"
#include "shell/ShellFormat.h"
#include "junk/JunkEstimates.h"
#include "rules/RuleUpdateCoordinator.h"
#include "rules/UpdaterController.h"
#include "features/uninstall/AppIconProvider.h"
#include "features/uninstall/UninstallerViewModel.h"
#include "features/privacy/PrivacyViewModel.h"
#include "features/smartscan/SmartScanViewModel.h"
#include "features/security/SecurityViewModel.h"
#include "features/startup/StartupViewModel.h"
#include "features/performance/PerformanceViewModel.h"
#include "features/settings/SettingsViewModel.h"
#include "rules/RuleUpdaters.h"
#include "services/LoginItem.h"
#include "services/QtTranslations.h"
#include "core/Bundle.h"
#include "core/DiagnosticLog.h"
#include "core/ProductIdentity.h"
#include "core/UserPaths.h"
#include "platform/UserDefaults.h"

#include "MenuBarController.h"
#include "features/performance/MenuBarDashboardViewModel.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#ifdef HL_TEST_ENTRY

#include <QAction>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickView>
#include <QMenu>
#include <QQuickItem>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTest>

#include <QThread>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#endif
#include <sys/prctl.h>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

#ifdef HL_TEST_ENTRY
namespace {
// A press and release of the left button in the middle of the first visible item of that name,
// delivered to the window as a pointer would.
bool clickItem(QWindow* window, const QString& name)
{
    auto* quickWindow = qobject_cast<QQuickWindow*>(window);
    if (!quickWindow)
        return false;
    QQuickItem* target = nullptr;
    const QList<QQuickItem*> named = quickWindow->findChildren<QQuickItem*>(name);
    for (QQuickItem* item : named)
        if (item->isVisible() && item->isEnabled()) {
            target = item;
            break;
        }
    if (!target)
        return false;
    const QPointF scene = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    // Through the window system's own entry, as a real pointer's events arrive.
    QTest::mouseClick(quickWindow, Qt::LeftButton, Qt::NoModifier, scene.toPoint());
    return true;
}

// Test build only: a child process driven by its test through stdin, one word a line.
// "state" prints what the test cannot see from outside; "close", "tray-open", "tray-quit"
// and "keyboard-quit" take the paths of the title bar's close button, the tray menu's two
// items and the quit shortcut; "relaunch" the onboarding's relaunch ("relaunch-busy" with the
// main thread held up for 2 s after it). "go <screen>" is the sidebar's move to a screen,
// "click <objectName>" a click on a visible item of the window, "items <objectName>" tells where
// each visible one is on the screen, "shot <file>" saves a picture of the window.
// "tray-geometry", "popover", "popover-item <name>" and "popover-save <file>" tell where the
// tray icon and the popover are, and what it shows; "menubar-icon on|off" flips the setting as
// the settings screen does; "menu-state" tells whether the tray's menu is open. "language <code>"
// switches the interface language as the settings screen does, and "texts" tells the
// application font's families and a Qt standard button's text ("Cancel" in Qt's own words).
void runTestCommand(hl::AppDelegate& delegate, const QByteArray& command)
{
    QWindow* window = delegate.mainWindow();
    auto trigger = [&delegate](const char* name) {
        if (!delegate.menuBar() || !delegate.menuBar()->menu())
            return false;
        for (QAction* action : delegate.menuBar()->menu()->actions())
            if (action->objectName() == QLatin1String(name)) {
                action->trigger();
                return true;
            }
        return false;
    };
    if (command == "state") {
        std::printf("state visible=%d tray=%d quitOnLastWindowClosed=%d dumpable=%d\n", window && window->isVisible() ? 1 : 0,
                    delegate.menuBar() && delegate.menuBar()->hasStatusItem() && QSystemTrayIcon::isSystemTrayAvailable()
                        ? 1
                        : 0,
                    QGuiApplication::quitOnLastWindowClosed() ? 1 : 0, ::prctl(PR_GET_DUMPABLE));
    } else if (command == "close" && window) {
        window->close();
        std::printf("closed\n");
    } else if (command == "tray-open") {
        std::printf(trigger("openAction") ? "open-triggered\n" : "no-tray\n");
    } else if (command == "tray-quit") {
        std::printf(trigger("quitAction") ? "quit-triggered\n" : "no-tray\n");
    } else if (command == "relaunch" || command == "relaunch-busy") {
        hl::FullDiskAccess::relaunch();
        // The main thread held up before it gets to the quit, as a busy program would be
        // while the new copy starts.
        if (command == "relaunch-busy")
            QThread::msleep(2000);
        std::printf("relaunch-requested\n");
    } else if (command.startsWith("go ")) {
        hl::AppState* state = hl::AppState::shared();
        if (state)
            state->go(QString::fromUtf8(command.mid(3)));
        std::printf("screen %s\n", state ? qPrintable(state->screenId()) : "none");
    } else if (command.startsWith("click ")) {
        std::printf(clickItem(window, QString::fromUtf8(command.mid(6))) ? "clicked\n" : "no-item\n");
    } else if (command.startsWith("items ")) {
        // Where each visible item of that name is on the screen, with its text, for a driver
        // that clicks with the window system's own pointer. The visual tree is walked: rows a
        // repeater made are not QObject children of the window.
        const QString name = QString::fromUtf8(command.mid(6));
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            if (!item || !item->isVisible())
                return;
            if (item->objectName() == name) {
                const QPointF topLeft = item->mapToGlobal(QPointF(0, 0));
                std::printf("item %d %d %d %d %s\n", int(topLeft.x()), int(topLeft.y()), int(item->width()),
                            int(item->height()), qPrintable(item->property("text").toString()));
            }
            for (QQuickItem* child : item->childItems())
                visit(child);
        };
        if (auto* quick = qobject_cast<QQuickWindow*>(window))
            visit(quick->contentItem());
        std::printf("items-end\n");
    } else if (command.startsWith("shot ") && window) {
        // A picture of the window as drawn now, for a test driving the program from outside.
        auto* quick = qobject_cast<QQuickWindow*>(window);
        const bool saved = quick && quick->grabWindow().save(QString::fromLocal8Bit(command.mid(5)));
        std::printf(saved ? "shot-saved\n" : "shot-failed\n");
    } else if (command == "tray-geometry") {
        const QSystemTrayIcon* tray = delegate.menuBar() ? delegate.menuBar()->trayIcon() : nullptr;
        const QRect r = tray ? tray->geometry() : QRect();
        std::printf("tray %d %d %d %d\n", r.x(), r.y(), r.width(), r.height());
    } else if (command == "popover") {
        hl::MenuBarController* bar = delegate.menuBar();
        const QQuickView* view = bar ? bar->popover() : nullptr;
        const QRect r = view ? view->geometry() : QRect();
        const hl::MenuBarDashboardViewModel* vm = bar ? bar->dashboard() : nullptr;
        std::printf("popover visible=%d x=%d y=%d w=%d h=%d ticking=%d result=%s cleaning=%d scanning=%d bytes=%lld\n",
                    bar && bar->popoverShown() ? 1 : 0, r.x(), r.y(), r.width(), r.height(), vm && vm->shown() ? 1 : 0,
                    vm ? qPrintable(vm->resultName()) : "none", vm && vm->cleaning() ? 1 : 0, vm && vm->scanning() ? 1 : 0,
                    vm ? (long long)vm->cleanableBytes() : 0LL);
    } else if (command.startsWith("popover-item ")) {
        // The on-screen rectangle of a named item of the popover.
        hl::MenuBarController* bar = delegate.menuBar();
        QQuickView* view = bar ? bar->popover() : nullptr;
        QQuickItem* item = view && view->rootObject()
            ? view->rootObject()->findChild<QQuickItem*>(QString::fromUtf8(command.mid(13)))
            : nullptr;
        if (item) {
            const QPointF topLeft = item->mapToGlobal(QPointF(0, 0));
            std::printf("item %d %d %d %d\n", int(topLeft.x()), int(topLeft.y()), int(item->width()), int(item->height()));
        } else {
            std::printf("item none\n");
        }
    } else if (command.startsWith("popover-save ")) {
        hl::MenuBarController* bar = delegate.menuBar();
        QQuickView* view = bar ? bar->popover() : nullptr;
        const bool saved = view && view->isVisible() && view->grabWindow().save(QString::fromUtf8(command.mid(13)));
        std::printf(saved ? "saved\n" : "not-saved\n");
    } else if (command == "menubar-icon on" || command == "menubar-icon off") {
        // The settings screen's switch, as it writes the setting.
        hl::platform::UserDefaults::standard().setValue(QStringLiteral("menuBarIcon"), command.endsWith("on"));
        std::printf("menubar-icon-set\n");
    } else if (command.startsWith("language ")) {
        hl::LocalizationManager::shared().setCode(QString::fromUtf8(command.mid(9)));
        std::printf("language %s\n", qPrintable(hl::LocalizationManager::shared().effectiveCode()));
    } else if (command == "texts") {
        const QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        std::printf("texts font=%s cancel=%s\n", QGuiApplication::font().families().join(u',').toUtf8().constData(),
                    buttons.button(QDialogButtonBox::Cancel)->text().toUtf8().constData());
    } else if (command == "menu-state") {
        QMenu* menu = delegate.menuBar() ? delegate.menuBar()->menu() : nullptr;
        std::printf("menu visible=%d\n", menu && menu->isVisible() ? 1 : 0);
    } else if (command == "keyboard-quit") {
        QCoreApplication::quit();
        std::printf("quit-requested\n");
    } else {
        std::printf("unknown\n");
    }
    std::fflush(stdout);
}

// Test build only: with HL_TEST_JUNK_ESTIMATE_ITEM_MS set, every junk estimate is a long walk
// of 600 items of that many milliseconds each, stopping at the next item once cancelled, as a
// walk of a big home folder would.
std::shared_ptr<hl::CoordinatedJunkEstimates> makeTestJunkEstimates()
{
    const int itemMs = qEnvironmentVariableIntValue("HL_TEST_JUNK_ESTIMATE_ITEM_MS");
    if (itemMs <= 0)
        return hl::makeJunkEstimateService();
    auto cancelled = std::make_shared<hl::JunkEstimateCoordinator::CancelCheck>();
    auto estimates = std::make_shared<hl::CoordinatedJunkEstimates>(
        hl::CoordinatedJunkEstimates::RootsProvider{}, [cancelled, itemMs](hl::JunkEstimateScope) -> std::int64_t {
            std::int64_t sum = 0;
            for (int item = 0; item < 600 && !(*cancelled)(); ++item) {
                QThread::msleep(itemMs);
                sum += 4096;
            }
            return sum;
        });
    *cancelled = estimates->coordinator().cancelCheck();
    return estimates;
}

// Test build only: the security scan looks below HL_TEST_SYSTEM_ROOT for the system's launchd and
// autostart folders, and runs HL_TEST_LAUNCHCTL and HL_TEST_PKEXEC in place of the real tools, so
// a run on a fixture never reads or changes the machine's own items.
hl::RemovalEnvironment testSecurityEnvironment()
{
    hl::RemovalEnvironment environment = hl::defaultRemovalEnvironment();
    const QString root = qEnvironmentVariable("HL_TEST_SYSTEM_ROOT");
    if (!root.isEmpty()) {
        environment.locations.globalAgentsDir = root + QStringLiteral("/Library/LaunchAgents");
        environment.locations.globalDaemonsDir = root + QStringLiteral("/Library/LaunchDaemons");
        environment.locations.autostart.system = {root + QStringLiteral("/etc/xdg/autostart")};
    }
    if (const QString launchctl = qEnvironmentVariable("HL_TEST_LAUNCHCTL"); !launchctl.isEmpty())
        environment.launchctl = launchctl;
    if (const QString pkexec = qEnvironmentVariable("HL_TEST_PKEXEC"); !pkexec.isEmpty())
        environment.launcher.program = pkexec;
    return environment;
}

// Test build only: the startup items look below HL_TEST_SYSTEM_ROOT for the system's launchd and
// autostart folders and its applications, and run HL_TEST_LAUNCHCTL and HL_TEST_PKEXEC in place
// of the real tools, so a run on a fixture never reads or changes the machine's own.
hl::LaunchItems::Environment testStartupEnvironment()
{
    hl::LaunchItems::Environment environment = hl::LaunchItems::defaultEnvironment();
    const QString root = qEnvironmentVariable("HL_TEST_SYSTEM_ROOT");
    if (!root.isEmpty()) {
        environment.globalAgentsDir = root + QStringLiteral("/Library/LaunchAgents");
        environment.globalDaemonsDir = root + QStringLiteral("/Library/LaunchDaemons");
        environment.autostart.system = {root + QStringLiteral("/etc/xdg/autostart")};
        environment.applicationRoots = {root + QStringLiteral("/Applications"),
                                        environment.home + QStringLiteral("/Applications")};
    }
    if (const QString launchctl = qEnvironmentVariable("HL_TEST_LAUNCHCTL"); !launchctl.isEmpty())
        environment.launchctl = launchctl;
    if (const QString pkexec = qEnvironmentVariable("HL_TEST_PKEXEC"); !pkexec.isEmpty())
        environment.launcher.program = pkexec;
    return environment;
}

void attachTestControl(hl::AppDelegate& delegate)
{
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &delegate);
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, &delegate, [&delegate, notifier, pending] {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            notifier->setEnabled(false);
            return;
        }
        pending->append(chunk, n);
        qsizetype end;
        while ((end = pending->indexOf('\n')) >= 0) {
            const QByteArray command = pending->left(end).trimmed();
            pending->remove(0, end + 1);
            runTestCommand(delegate, command);
        }
    });
}
}  // namespace
#endif

int main(int argc, char* argv[])
{
    // Other programs of the user may not attach to this one or read its memory: the root
    // helper takes its requests, and a tracer could put words in its mouth.
    ::prctl(PR_SET_DUMPABLE, 0);
#ifdef HL_TEST_ENTRY
    // Only the test build of this entry takes its home from the environment; the shipped
    // program always uses the password database's home.
    if (const QByteArray home = qgetenv("HL_TEST_HOME"); !home.isEmpty())
        hl::UserPaths::overrideHomeForTesting(QString::fromLocal8Bit(home));
    // The build's bundle, or a copy of it a test names (one whose agent may be named in a login
    // entry when the build lies below /tmp).
    const QByteArray contents = qgetenv("HL_TEST_BUNDLE_CONTENTS");
    hl::Bundle::overrideContentsDirectoryForTesting(contents.isEmpty() ? QStringLiteral(HL_TEST_BUNDLE_CONTENTS)
                                                                       : QString::fromLocal8Bit(contents));
    // A relaunched copy inherits its test's pipes, which are closed once the first copy ended:
    // its "ready" must not kill it.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(hl::ProductIdentity::productName));
    QApplication::setOrganizationDomain(QStringLiteral("qtz.app"));
    QApplication::setDesktopFileName(QString::fromLatin1(hl::ProductIdentity::bundleIdentifier));

    // A second start (the login agent, a double click) shows the running program instead.
    hl::SingleInstance instance;
    if (instance.claim() == hl::SingleInstance::Role::Secondary)
        return 0;

    // Qt's own texts (the file panels' labels and buttons) in the interface language, and the
    // application font in its faces; both follow a switch.
    hl::QtTranslations qtTexts(hl::LocalizationManager::shared());
    hl::installInterfaceFonts();

    hl::AppDelegate delegate(hl::platform::UserDefaults::standard());
#ifdef HL_TEST_ENTRY
    if (const int wait = qEnvironmentVariableIntValue("HL_TEST_TRAY_WAIT_MS"); wait > 0)
        delegate.setTrayHostWait(wait);
#endif
    // An entry left naming a program that is gone or could now be anybody's follows this one, or
    // goes when this one may not be named either; one naming a sound copy stays with it. Before
    // the first-run registration, which takes an enabled entry as done.
    hl::LoginItem::keepRegistrationCurrent();
    // First run: the agent's login item is asked for at each start until it is there.
    delegate.setLoginItemRegistration(
        [] { return hl::LoginItem::status() == hl::LoginItem::Status::Enabled || hl::LoginItem::set(true); });
    QObject::connect(&instance, &hl::SingleInstance::reopenRequested, &delegate, &hl::AppDelegate::showMainWindow);
    // A relaunch (after a Full Disk Access grant) lets go of the socket before the new program
    // starts, else the new one hands over to this quitting run and ends, leaving nothing; and
    // it really quits, where a plain quit would stay in the menu bar beside the new one.
    {
        hl::FullDiskAccess::Environment access = hl::FullDiskAccess::defaultEnvironment();
        access.launchNewInstance = [&instance, launch = access.launchNewInstance](QString* errorMessage) {
            instance.release();
            return launch(errorMessage);
        };
        access.terminate = [&delegate] { delegate.quitFromMenuBar(); };
        hl::FullDiskAccess::setEnvironment(std::move(access));
    }
    delegate.applicationDidFinishLaunching(QCoreApplication::arguments(),
                                           qgetenv(hl::ProductIdentity::backgroundEnvironment));
    // An entry of older versions that started this program itself goes over to the agent,
    // whenever one is found (also after the first run).
    hl::LoginItem::migrateLegacyRegistrationIfNeeded();

    // The app-wide state and the activity history, before the views that show them.
    hl::AppStateServices services;
#ifdef HL_TEST_ENTRY
    const std::shared_ptr<hl::CoordinatedJunkEstimates> junkEstimates = makeTestJunkEstimates();
#else
    const std::shared_ptr<hl::CoordinatedJunkEstimates> junkEstimates = hl::makeJunkEstimateService();
#endif
    services.junkEstimates = junkEstimates;
    services.fullDiskAccessGranted = [] { return hl::FullDiskAccess::isGranted(); };
    // The one chooser centre; its change notice empties the app state's estimate cache.
    services.scanDirectoryAccess = [] {
        hl::ScanDirectoryAccessCenter& centre = hl::ScanDirectoryAccessCenter::shared();
        hl::connectAuthorizedFolderChanges(centre, [] {
            hl::AppState* state = hl::AppState::shared();
            return state ? state->junkEstimateCoordinator() : nullptr;
        });
        return &centre;
    };
    // Made when the screen or the settings row first asks; the updater exists by then.
    const auto diagnosticsUpdater = std::make_shared<QPointer<hl::UpdaterController>>();
    services.viewModels[std::size_t(hl::ViewModelSlot::accessDiagnostics)] = [diagnosticsUpdater]() -> QObject* {
        hl::AccessDiagnosticsServices diagnostics;
        diagnostics.capabilities = [] {
            hl::AccessDiagnosticCapabilities flags;
            if (hl::AppState* state = hl::AppState::shared()) {
                flags.hasFullDiskFeatures = state->capabilities().hasFullDiskFeatures;
                flags.requiresAuthorizedScanFolders = state->capabilities().requiresAuthorizedScanFolders;
                flags.usesInAppUpdater = state->capabilities().usesInAppUpdater;
            }
            return flags;
        };
        diagnostics.authorizedFolderCount = [] { return hl::ScanDirectoryAccessCenter::shared().folderCount(); };
        diagnostics.updater = *diagnosticsUpdater;
        diagnostics.goToSettings = [] {
            if (hl::AppState* state = hl::AppState::shared())
                state->go(hl::Screen::settings);
        };
        diagnostics.chooseRecommendedScanFolders = [] { hl::ScanDirectoryAccessCenter::shared().chooseRecommendedScanFolders(); };
        return new hl::AccessDiagnosticsViewModel(std::move(diagnostics));
    };
    services.viewModels[std::size_t(hl::ViewModelSlot::smartScan)] = []() -> QObject* { return new hl::SmartScanViewModel; };
    services.viewModels[std::size_t(hl::ViewModelSlot::duplicates)] = []() -> QObject* { return new hl::DuplicatesViewModel; };
    // The uninstaller reads the edition's flags and writes its records through the app state.
    services.viewModels[std::size_t(hl::ViewModelSlot::uninstaller)] = []() -> QObject* {
        hl::UninstallerServices uninstaller;
        uninstaller.capabilities = [] {
            hl::AppState* state = hl::AppState::shared();
            return state ? state->capabilities() : hl::DistributionCapabilities::direct();
        };
        uninstaller.addActivity = [](hl::ActivityType type, const QString& title, const QString& detail,
                                     const QString& status, const QStringList& paths) {
            if (hl::AppState* state = hl::AppState::shared())
                state->activity().add(type, title, detail, status, paths);
        };
        return new hl::UninstallerViewModel(std::move(uninstaller));
    };
    services.viewModels[std::size_t(hl::ViewModelSlot::largeFiles)] = []() -> QObject* {
        hl::LargeFilesServices large;
        large.requiresAuthorizedScanFolders = [] {
            const hl::AppState* state = hl::AppState::shared();
            return state && state->capabilities().requiresAuthorizedScanFolders;
        };
        large.chooseRecommendedScanFolders = [] { return hl::ScanDirectoryAccessCenter::shared().chooseRecommendedScanFolders(); };
        large.setLargeFileCount = [](std::optional<qint64> count) {
            if (hl::AppState* state = hl::AppState::shared())
                state->setLargeFileCount(count);
        };
        large.activity = []() -> hl::ActivityStore* {
            hl::AppState* state = hl::AppState::shared();
            return state ? &state->activity() : nullptr;
        };
        large.sizeText = [](qint64 bytes) {
            return hl::ShellFormat::byteText(bytes, hl::LocalizationManager::shared().effectiveCode());
        };
        return new hl::LargeFilesViewModel(std::move(large));
    };
    services.viewModels[std::size_t(hl::ViewModelSlot::diskMap)] = hl::makeDiskMapViewModel;
    services.viewModels[std::size_t(hl::ViewModelSlot::systemData)] = hl::makeSystemDataViewModel;
    // The security scan reads the edition, the history and the risk count through the app state.
    services.viewModels[std::size_t(hl::ViewModelSlot::security)] = []() -> QObject* {
        hl::SecurityServices security;
#ifdef HL_TEST_ENTRY
        security.environment = testSecurityEnvironment();
#endif
        return new hl::SecurityViewModel(std::move(security));
    };
    // The overview's growth card from the stored history: 7 days, the custom baseline first.
    services.readSystemDataGrowthSummary = [] {
        return hl::SystemDataSnapshotStore::summaryMap(hl::SystemDataSnapshotStore::latestGrowthSummary(
            7, true, QDateTime::currentDateTime(), hl::platform::UserDefaults::standard()));
    };
    // The startup items write their records through the app state's history.
    services.viewModels[std::size_t(hl::ViewModelSlot::startup)] = []() -> QObject* {
        hl::StartupServices startup;
        startup.addActivity = [](hl::ActivityType type, const QString& title, const QString& detail, const QString& status,
                                 const QStringList& paths) {
            if (hl::AppState* state = hl::AppState::shared())
                state->activity().add(type, title, detail, status, paths);
        };
#ifdef HL_TEST_ENTRY
        startup.environment = testStartupEnvironment();
#endif
        return new hl::StartupViewModel(std::move(startup));
    };
    services.viewModels[std::size_t(hl::ViewModelSlot::performance)] = []() -> QObject* { return new hl::PerformanceViewModel; };
    // The privacy clean holds the activity store itself: a clean running as the program quits
    // still records what it removed.
    services.viewModels[std::size_t(hl::ViewModelSlot::privacy)] = []() -> QObject* {
        hl::PrivacyServices privacy;
        if (hl::AppState* state = hl::AppState::shared())
            privacy.activity = state->sharedActivity();
        return new hl::PrivacyViewModel(std::move(privacy));
    };
    services.viewModels[std::size_t(hl::ViewModelSlot::settings)] = []() -> QObject* {
        hl::SettingsServices settings;
#ifdef HL_TEST_ENTRY
        // Test runs of the program never reach for the network: a manual rule update finds it down.
        settings.forceRuleUpdate = [] {
            static hl::RuleUpdateCoordinator offline(hl::RuleUpdateCoordinator::Environment{
                {}, [](const QUrl&, const QString&, hl::SignedContentKind, qint64) {
                    return hl::SignedFetch::Outcome::failed(hl::SignedFetch::Failure::Network);
                }, nullptr});
            return offline.forceUpdate();
        };
#endif
        return new hl::SettingsViewModel(std::move(settings));
    };
#ifndef HL_TEST_ENTRY
    // Test runs of the program never reach for the network.
    services.startAutomaticRuleUpdates = [] { hl::RuleUpdateCoordinator::shared().startAutomaticUpdates(); };
#endif
    hl::AppState appState(std::move(services));
    // One activity store: the log screen reads the history the features write.
    hl::ActivityLogViewModel activityLog(&appState.activity());
    hl::ActivityLogViewModel::install(&activityLog);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Application icons for every screen that shows them ("image://appicon/<path>").
    engine.addImageProvider(QLatin1String(hl::AppIconProvider::providerId), new hl::AppIconProvider);
#ifndef HL_TEST_ENTRY
    hl::UpdaterController updater;
    *diagnosticsUpdater = &updater;
    engine.setInitialProperties({{QStringLiteral("updater"), QVariant::fromValue<QObject*>(&updater)}});
#endif
    engine.load(QUrl(QStringLiteral("qrc:/Harrowlight/app/Main.qml")));
    // The engine put Qt's catalogs of the process locale in front of the interface language's as
    // it started loading: those of the interface language go back in front.
    qtTexts.bringToFront();
    if (engine.rootObjects().isEmpty())
        return 1;
    delegate.setMainWindow(qobject_cast<QQuickWindow*>(engine.rootObjects().first()));
#ifdef HL_TEST_ENTRY
    attachTestControl(delegate);
    std::printf("ready\n");
    std::fflush(stdout);
#endif

    // The end of the run, before anything waits for background work: first the socket goes,
    // so a start from now on waits for us to go instead of ending on our silence; then the
    // junk estimate stops at its next entry instead of walking the whole home first.
    // (Held weakly: the estimates must go with the app state, while the lock is still ours.)
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app,
                     [&instance, estimates = std::weak_ptr<hl::CoordinatedJunkEstimates>(junkEstimates)] {
                         instance.release();
                         if (const auto running = estimates.lock())
                             running->cancel();
                     });

    const int code = app.exec();
    // The tray outlives the app state, and its quick clean writes into the app state's history.
    if (hl::MenuBarController* bar = delegate.menuBar())
        bar->dashboard()->waitForClean();
    hl::DiagnosticLog::store().flush();
    return code;
}
