// The threat scan as the view model runs it, without the screen: one folder of launchd property
// lists scored against a pack read from a JSON file (a bare array of signatures). With --tokens
// it prints the pack's tokens instead, one a line, for the peer to search the same folder for.
#include "features/security/SecurityScanner.h"
#include "rules/ThreatSignatures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <folder> <pack.json> [--tokens]\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const auto pack = hl::decodeThreatSignatureArray(file.readAll());
    if (!pack)
        return 1;

    if (argc > 3 && std::strcmp(argv[3], "--tokens") == 0) {
        QSet<QString> seen;
        auto print = [&seen](const QStringList& tokens) {
            for (const QString& token : tokens)
                if (!token.trimmed().isEmpty() && !seen.contains(token.toLower())) {
                    seen.insert(token.toLower());
                    std::printf("%s\n", token.toUtf8().constData());
                }
        };
        for (const hl::ThreatSignature& s : *pack) {
            if (s.evidence && !s.evidence->empty()) {
                for (const hl::ThreatEvidence& e : *s.evidence) {
                    print(e.filenames);
                    print(e.labels);
                    print(e.programPaths);
                    print(e.arguments);
                }
            } else {
                print(s.match);
            }
        }
        return 0;
    }

    hl::SecurityEnvironment environment;
    environment.home = QStringLiteral("/nonexistent-home");
    QElapsedTimer timer;
    timer.start();
    const auto result = hl::SecurityScanner::scanDetailed(
        *pack, QList<hl::PersistenceFolder>{{folder, hl::PersistenceKind::launchd}}, environment);
    std::fprintf(stderr, "%lld signatures, %lld risks, %lld unreadable, %lld ms\n", qlonglong(pack->size()),
                 qlonglong(result.risks.size()), qlonglong(result.unreadableDirectories.size()),
                 qlonglong(timer.elapsed()));
    std::printf("%lld\n", qlonglong(result.risks.size()));
    return 0;
}
