// The disk map screen's responsiveness while it scans a big tree: the real window with the
// disk map view model pointed at the folder, a main-thread heartbeat and the window's frame
// swaps timed from the start of the scan to its end, then a sweep of the pointer over the map.
// The longest gaps are printed last.
// Usage: diskmap-frame-probe <folder>   (under xvfb-run; the folder is only read)
#include "shell/ActivityLogViewModel.h"
#include "shell/AppState.h"
#include "FrameGaps.h"
#include "core/ActivityStore.h"
#include "core/DiagnosticLog.h"
#include "core/UserPaths.h"
#include "services/LocalizationManager.h"
#include "features/diskmap/DiskMapViewModel.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    // The probe's logs, settings and records go into a home of its own: the password database's
    // home is the real one, and the tree it scans is only read.
    QTemporaryDir scratch;
    hl::UserPaths::overrideHomeForTesting(scratch.path());
    TimedApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    hl::LocalizationManager::shared().setCode(QStringLiteral("zh-Hans"));
    hl::ActivityStore store(scratch.path() + QStringLiteral("/activity.sqlite"));
    hl::ActivityLogViewModel log(&store, [] { return QDateTime::currentDateTime(); });
    hl::ActivityLogViewModel::install(&log);
    hl::AppStateServices services;
    services.activity = std::shared_ptr<hl::ActivityStore>(&store, [](hl::ActivityStore*) {});
    services.overview.countInstalledApps = [] { return 0; };
    hl::DiskMapViewModel* vm = nullptr;
    services.viewModels[size_t(hl::ViewModelSlot::diskMap)] = [&]() -> QObject* {
        hl::DiskMapServices s;
        s.record = [](hl::DiagnosticLevel, hl::DiagnosticCategory, const QString&, const hl::DiagnosticMetadata&) {};
        vm = new hl::DiskMapViewModel(std::move(s));
        vm->setScope(hl::DiskMapViewModel::Scope::folder, folder);
        return vm;
    };
    hl::AppState state(std::move(services));
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Harrowlight/app/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    window->resize(1280, 860);
    window->show();
    if (!QTest::qWaitForWindowExposed(window, 10'000))
        return 1;
    QTest::qWait(500);

    // While the scan runs its busy indicators animate, so a frame is due every vsync.
    FrameGaps gaps(window, [&] { return vm && vm->scanning(); });
    gaps.start();

    // The longest gaps of each step, then of the whole run.
    FrameGaps::Longest overall;
    const auto step = [&](const char* name) {
        const FrameGaps::Longest longest = gaps.takeLongest();
        const std::string slowest = app.takeSlowest();
        std::printf("  %-8s main %4lld ms, frames %4lld ms, sync %4lld ms (render cpu %lld ms), render %lld ms (cpu %lld ms); slowest events: %s\n",
                    name, static_cast<long long>(longest.beat), static_cast<long long>(longest.frame),
                    static_cast<long long>(longest.syncWall), static_cast<long long>(longest.syncCpu),
                    static_cast<long long>(longest.renderWall), static_cast<long long>(longest.renderCpu), slowest.c_str());
        overall.beat = std::max(overall.beat, longest.beat);
        overall.frame = std::max(overall.frame, longest.frame);
    };
    gaps.takeLongest();
    app.takeSlowest();
    const qint64 started = gaps.elapsed();
    printTimedCall("making the screen", [&] { state.go(QStringLiteral("diskMap")); });
    // The screen is made as it is shown, before any result: a step of its own.
    bool ok = QTest::qWaitFor([&] { return vm && vm->scanning(); }, 10'000);
    QTest::qWait(20);
    step("show");
    ok = ok && QTest::qWaitFor([&] { return !vm->scanning(); }, 600'000);
    const qint64 scanMs = gaps.elapsed() - started;
    QTest::qWait(300);
    step("scan");
    // The pointer across the map: hover, layout and hint lookups on the main thread.
    for (int x = 260; ok && x < 1240; x += 7)
        QTest::mouseMove(window, QPoint(x, 300 + (x % 300)), 1);
    QTest::qWait(300);
    step("sweep");
    gaps.stop();
    hl::ActivityLogViewModel::install(nullptr);
    // The log's worker writes into the probe's home: idle before that home goes.
    hl::DiagnosticLog::store().flush();
    if (!ok) {
        std::fprintf(stderr, "the scan did not finish\n");
        return 1;
    }
    std::printf("scanned %lld bytes in %lld files, %lld ms with the window up\n", static_cast<long long>(vm->rootBytes()),
                static_cast<long long>(vm->rootFileCount()), static_cast<long long>(scanMs));
    const FrameGaps::Longest longest = overall;
    std::printf("longest main-thread gap %lld ms, longest frame gap %lld ms (target <= 50)\n",
                static_cast<long long>(longest.beat), static_cast<long long>(longest.frame));
    return longest.beat <= 50 && longest.frame <= 50 ? 0 : 3;
}
