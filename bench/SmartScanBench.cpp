// The smart scan as the screen runs it, without the screen: the real view model over a given
// home folder (developer tools pointed at nothing), ending when "smart_scan_completed" is
// logged. With --list it prints the catalog's entry paths instead, for the peer to measure.
#include "core/Bundle.h"
#include "core/DiagnosticLog.h"
#include "core/UserPaths.h"
#include "junk/JunkCatalog.h"
#include "junk/ToolCleanups.h"
#include "rules/JunkRules.h"
#include "features/smartscan/SmartScanViewModel.h"

#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

// Returns 2 for a missing argument, 0 after the list or a logged completion, and 1 if the event
// loop ends without one. The summary goes to stderr, which leaves stdout to the list.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <home> [--list]\n", argv[0]);
        return 2;
    }
    // Has to be set before the application object is built, because Qt picks its platform plugin
    // there; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The overrides come before both branches, so the printed catalog and the scan rest on the
    // same home and tool paths.
    hl::UserPaths::overrideHomeForTesting(QString::fromLocal8Bit(argv[1]));
    hl::ToolCleanups::ToolLocations nowhere;
    nowhere.xcodeSelect = QStringLiteral("/nonexistent/xcode-select");
    nowhere.brewCandidates = {QStringLiteral("/nonexistent/brew")};
    nowhere.dockerCandidates = {QStringLiteral("/nonexistent/docker")};
    hl::ToolCleanups::setLocationsForTesting(nowhere);

    if (argc > 2 && std::strcmp(argv[2], "--list") == 0) {
        const QList<hl::JunkItem> catalog = hl::JunkCatalog::build(hl::JunkRulesStore::current().rules, true, std::nullopt,
                                                                   QDateTime::currentDateTime(), hl::UserPaths::home(), false);
        for (const hl::JunkItem& item : catalog)
            for (const hl::JunkEntry& entry : item.entries)
                std::printf("%s\n", entry.url.toLocal8Bit().constData());
        return 0;
    }

    int code = 1;
    hl::SmartScanServices services;
    // One hour between polls, which keeps repeats out of a run shorter than that.
    services.runningAppsPollMs = 3'600'000;
    services.record = [&](hl::DiagnosticLevel, hl::DiagnosticCategory, const QString& event,
                          const hl::DiagnosticMetadata& metadata) {
        if (event != QLatin1String("smart_scan_completed"))
            return;
        std::fprintf(stderr, "entries %s, total %s bytes, %s ms\n", metadata.at(QStringLiteral("entry_count")).toLocal8Bit().constData(),
                     metadata.at(QStringLiteral("total_bytes")).toLocal8Bit().constData(),
                     metadata.at(QStringLiteral("duration_ms")).toLocal8Bit().constData());
        code = 0;
        QCoreApplication::quit();
    };
    hl::SmartScanViewModel vm(std::move(services));
    // Started from inside the event loop: quit() has no effect before exec() runs, so a scan that
    // finished at once would otherwise leave the loop running for good.
    QTimer::singleShot(0, &vm, [&vm] { vm.startScan(); });
    app.exec();
    return code;
}
