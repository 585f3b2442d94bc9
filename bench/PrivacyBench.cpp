// Scans the Chrome profiles of a home folder as the privacy screen does (History read through
// a private copy, sites counted by visits) and prints what it found: "visits <n> sites <m>".
#include "features/privacy/ChromiumProvider.h"

#include "platform/BrowserLocations.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <home folder> [copy folder]\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QString home = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString copies = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
    const auto chrome = hl::platform::BrowserLocations::find(hl::platform::BrowserLocations::table(home), QStringLiteral("chrome"));
    const hl::ChromiumProvider provider(hl::Browser::chrome, hl::ChromiumProvider::discoverProfileDirs(chrome->dataFolder, home), home,
                                        {home, copies});
    const auto groups = provider.scan();
    if (!groups.ok()) {
        std::fprintf(stderr, "scan failed: %s\n", groups.error().message.toLocal8Bit().constData());
        return 1;
    }
    long long visits = 0, sites = 0;
    for (const hl::PrivacyKindGroup& group : groups.value())
        if (group.kind == hl::PrivacyKind::history) {
            sites += group.records.size();
            visits += group.totalCount();
        }
    std::printf("visits %lld sites %lld\n", visits, sites);
    return 0;
}
