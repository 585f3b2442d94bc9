// The smart scan screen's responsiveness: the real window over a fixture home plus a group of
// 10,000 entries, driven through a scan, opening that group, selecting every group, a quit
// wait for an application that will not quit, and a clean. A main-thread heartbeat and the
// window's frame swaps are timed throughout; the longest gaps are printed last.
// Usage: smartscan-frame-probe <home>   (under xvfb-run; the home is written into)
#include "shell/ActivityLogViewModel.h"
#include "shell/AppState.h"
#include "FrameGaps.h"
#include "core/ActivityStore.h"
#include "services/LocalizationManager.h"
#include "core/PropertyList.h"
#include "core/UserPaths.h"
#include "junk/JunkCatalog.h"
#include "junk/ToolCleanups.h"
#include "rules/JunkRules.h"
#include "features/smartscan/SmartScanViewModel.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The QML module is linked in statically; without this reference its plugin would not be
// registered with the engine.
Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

namespace {

// Shared by the bundle's Info.plist and the first generated entry. That link is what makes a clean
// of the group run into a running application.
const QString probeBundleId = QStringLiteral("com.example.probe");

// A bundle whose program is a copy of sleep(1) that ignores the polite quit request.
pid_t startStubbornApp(const QString& folder)
{
    const QString bundle = folder + QStringLiteral("/Probe.app");
    const QString executable = bundle + QStringLiteral("/Contents/MacOS/probe");
    QDir().mkpath(QFileInfo(executable).absolutePath());
    QFile::copy(QStringLiteral("/bin/sleep"), executable);
    ::chmod(QFile::encodeName(executable).constData(), 0755);
    QFile plist(bundle + QStringLiteral("/Contents/Info.plist"));
    if (plist.open(QIODevice::WriteOnly))
        plist.write(hl::PropertyList::toXml(QVariantMap{{QStringLiteral("CFBundleIdentifier"), probeBundleId},
                                                        {QStringLiteral("CFBundleName"), QStringLiteral("Probe")}}));
    plist.close();
    // Encoded before the fork, so the child only has to set the signal, exec or exit.
    const QByteArray path = QFile::encodeName(executable);
    const pid_t pid = ::fork();
    // An ignored signal stays ignored across exec, whereas a handler would be reset, so the copied
    // sleep keeps refusing SIGTERM for its 600 seconds. If exec fails, _exit leaves without
    // running the parent's exit handlers or flushing its copied buffers.
    if (pid == 0) {
        ::signal(SIGTERM, SIG_IGN);
        const char* argv[] = {path.constData(), "600", nullptr};
        ::execv(path.constData(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    return pid;
}

QList<hl::JunkEntry> manyEntries(const QString& folder)
{
    QDir().mkpath(folder);
    QList<hl::JunkEntry> entries;
    // Files left by an earlier run are kept and only the absent ones are written. Sizes run from
    // 100 to 4099 bytes and depend on the index alone: item 0 gets 100, item 1 gets 137, and item
    // 109 gets 133, as 4033 wraps to 33.
    for (int i = 0; i < 10'000; ++i) {
        const QString path = folder + QStringLiteral("/item%1.log").arg(i);
        if (!QFileInfo::exists(path)) {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(100 + (i * 37) % 4000, 'l'));
        }
        // Only entry 0 names the probe application; the other 9,999 have no owner listed.
        entries.append(hl::JunkEntry(path, path, QStringLiteral("item%1.log").arg(i), hl::Safety::Safe,
                                     hl::JunkCleanupPolicy::Permanent, true, std::nullopt,
                                     i == 0 ? QStringList{probeBundleId} : QStringList{}, std::nullopt, std::nullopt, false));
    }
    return entries;
}

}  // namespace

// Returns 0 when both longest gaps are within the target, 3 when either exceeds it, 2 for a
// missing argument, and 1 when the window fails to appear or the clean is not reached.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <home>\n", argv[0]);
        return 2;
    }
    TimedApplication app(argc, argv);
    const QString home = QString::fromLocal8Bit(argv[1]);
    hl::UserPaths::overrideHomeForTesting(home);
    hl::ToolCleanups::ToolLocations nowhere;
    nowhere.xcodeSelect = QStringLiteral("/nonexistent/xcode-select");
    nowhere.brewCandidates = {QStringLiteral("/nonexistent/brew")};
    nowhere.dockerCandidates = {QStringLiteral("/nonexistent/docker")};
    hl::ToolCleanups::setLocationsForTesting(nowhere);
    hl::LocalizationManager::shared().setCode(QStringLiteral("zh-Hans"));

    // Declared before the store, so the folder is removed only after the database inside it has
    // been closed.
    QTemporaryDir scratch;
    const pid_t stubborn = startStubbornApp(scratch.path());
    const QList<hl::JunkEntry> many = manyEntries(home + QStringLiteral("/Library/Logs/probe-many"));

    hl::ActivityStore store(scratch.path() + QStringLiteral("/activity.sqlite"));
    hl::ActivityLogViewModel log(&store, [] { return QDateTime::currentDateTime(); });
    hl::ActivityLogViewModel::install(&log);
    hl::AppStateServices services;
    // The store lives on the stack, so the shared pointer gets a deleter that does nothing; state
    // is declared later and is therefore destroyed before the store.
    services.activity = std::shared_ptr<hl::ActivityStore>(&store, [](hl::ActivityStore*) {});
    services.overview.countInstalledApps = [] { return 0; };
    // Stays null until the factory below runs, which is why the frame condition and the first wait
    // test it before use.
    hl::SmartScanViewModel* vm = nullptr;
    services.viewModels[size_t(hl::ViewModelSlot::smartScan)] = [&]() -> QObject* {
        hl::SmartScanServices s;
        // Home and the entries are captured by value, so the callback does not depend on main's
        // locals. The generated group is appended to the regular catalog, so both are scanned in
        // one run.
        s.buildCatalog = [home, many](const hl::DistributionCapabilities&, const QStringList&) {
            QList<hl::JunkItem> catalog = hl::JunkCatalog::build(hl::JunkRulesStore::current().rules, true, std::nullopt,
                                                                 QDateTime::currentDateTime(), home, false);
            hl::JunkItem group;
            group.id = QStringLiteral("probe_many");
            group.category = hl::JunkCategory::System;
            group.name = QStringLiteral("系统日志");
            group.desc = QStringLiteral("运行时日志与诊断报告");
            group.entries = many;
            catalog.append(group);
            return catalog;
        };
        // Empty actions keep the run from opening other windows.
        s.openTrash = [] {};
        s.reveal = [](const QString&) {};
        vm = new hl::SmartScanViewModel(std::move(s));
        return vm;
    };
    hl::AppState state(std::move(services));

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Harrowlight/app/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    window->show();
    if (!QTest::qWaitForWindowExposed(window, 10'000))
        return 1;
    QTest::qWait(500);

    // Frames: while the screen animates (busy or quitting) a frame is due every vsync.
    FrameGaps gaps(window, [&] { return vm && (vm->busy() || vm->quitting()); });
    gaps.start();

    // Keeps processing events while it polls the condition, so the heartbeat and frames go on
    // during a wait; gives false once the time is up.
    const auto waitFor = [](const std::function<bool()>& done, int ms) { return QTest::qWaitFor(done, ms); };
    // The longest gaps of each step, then of the whole run.
    qint64 overallBeat = 0;
    qint64 overallFrame = 0;
    // Closes one step: the short wait lets late beats and frames arrive before the gaps are read.
    // The overall figures are maxima, not sums: steps of 12, 48 and 31 ms give 48.
    const auto step = [&](const char* name) {
        QTest::qWait(20);
        const FrameGaps::Longest longest = gaps.takeLongest();
        const std::string slowest = app.takeSlowest();
        std::printf("  %-22s main %4lld ms, frames %4lld ms, sync %4lld ms (render cpu %lld ms), render %lld ms (cpu %lld ms); slowest events: %s\n",
                    name, static_cast<long long>(longest.beat), static_cast<long long>(longest.frame),
                    static_cast<long long>(longest.syncWall), static_cast<long long>(longest.syncCpu),
                    static_cast<long long>(longest.renderWall), static_cast<long long>(longest.renderCpu), slowest.c_str());
        overallBeat = std::max(overallBeat, longest.beat);
        overallFrame = std::max(overallFrame, longest.frame);
    };
    printTimedCall("making the screen", [&] { state.go(QStringLiteral("scan")); });
    step("show the screen");
    // From here ok carries the outcome: once a wait fails, the later stages are skipped, but the
    // child is still killed and reaped.
    bool ok = vm && waitFor([&] { return vm->phase() == hl::ScanPhase::Ready; }, 300'000);
    step("scan");
    if (ok) {
        printTimedCall("opening the group", [&] { vm->toggleExpand(QStringLiteral("probe_many")); });
        QTest::qWait(300);
        step("open 10,000 entries");
        // Walks a copy of the list, so changes the toggles make to the model's own list cannot
        // upset the loop.
        for (const hl::JunkItem& item : QList<hl::JunkItem>(vm->items())) {
            if (vm->selectionState(item) != 2)
                vm->requestToggleItem(item.id);
            // Called for every group, toggled or not, so no risk question is left open before the
            // next one; the wait then gives the screen time to draw.
            vm->confirmRisk();
            QTest::qWait(50);
        }
        step("select every group");
        vm->requestClean();
        // The run counts only if the clean stops to ask about the running application, which entry
        // 0 should bring about.
        ok = waitFor([&] { return vm->pendingQuitValue().isValid(); }, 10'000);
    }
    if (ok) {
        vm->quitAndClean();
        ok = waitFor([&] { return vm->phase() == hl::ScanPhase::Cleaning; }, 30'000);
        // Taken as soon as cleaning begins, so the time spent on the stubborn application is
        // reported apart from the deletion.
        step("quit wait");
        ok = ok && waitFor([&] { return vm->phase() == hl::ScanPhase::Done; }, 300'000);
    }
    QTest::qWait(300);
    step("clean");
    // Timing ends before the blocking waitpid, which would otherwise show up as a gap. SIGKILL is
    // needed because the child ignores SIGTERM.
    gaps.stop();
    ::kill(stubborn, SIGKILL);
    int status = 0;
    ::waitpid(stubborn, &status, 0);
    // The log is a local object, so the installed pointer is cleared before it goes out of scope.
    hl::ActivityLogViewModel::install(nullptr);
    if (!ok) {
        std::fprintf(stderr, "the probe did not reach the end of the clean\n");
        return 1;
    }
    std::printf("skipped %d, cleaned %lld bytes\n", vm->skippedRunningCount(), static_cast<long long>(vm->cleanedBytes()));
    std::printf("longest main-thread gap %lld ms, longest frame gap %lld ms (target <= 50)\n",
                static_cast<long long>(overallBeat), static_cast<long long>(overallFrame));
    // Exactly 50 ms still passes; 50 and 51 together give 3.
    return overallBeat <= 50 && overallFrame <= 50 ? 0 : 3;
}
