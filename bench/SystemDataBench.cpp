// The system data scan as the screen runs it, without the screen: the catalog of a given home
// folder measured by the scanner (tmutil pointed at nothing). With --list it prints the
// locations the scan measures instead, for the peers to measure the same folders.
#include "core/UserPaths.h"
#include "features/systemdata/SystemDataCatalog.h"
#include "features/systemdata/SystemDataScanner.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <home> [--list]\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QString home = QString::fromLocal8Bit(argv[1]);
    hl::UserPaths::overrideHomeForTesting(home);
    hl::SystemDataScanner::setTmutilPath(QStringLiteral("/nonexistent/tmutil"));
    const QList<hl::SystemDataCandidate> candidates = hl::SystemDataCatalog::directCandidates(home, true);

    if (argc > 2 && std::strcmp(argv[2], "--list") == 0) {
        for (const hl::SystemDataCandidate& candidate : candidates)
            for (const QString& root : hl::SystemDataScanner::existingRoots(candidate.urls))
                std::printf("%s\n", root.toLocal8Bit().constData());
        return 0;
    }

    QElapsedTimer timer;
    timer.start();
    const hl::SystemDataScanResult result = hl::SystemDataScanner::scan(candidates, false, {});
    std::int64_t bytes = 0;
    for (const hl::SystemDataGroup& g : result.groups)
        bytes += g.orderingSize();
    std::fprintf(stderr, "groups %lld, %lld bytes, unreadable %lld, %lld ms\n", qlonglong(result.groups.size()),
                 qlonglong(bytes), qlonglong(result.inaccessiblePathCount), qlonglong(timer.elapsed()));
    return result.groups.isEmpty() ? 1 : 0;
}
