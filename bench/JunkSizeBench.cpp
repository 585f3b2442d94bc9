// Measures one folder the way the junk engine measures a cache entry, for timing against du.
#include "junk/JunkCatalog.h"

#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const hl::JunkEntry entry(path, path, path, hl::Safety::Safe, hl::JunkCleanupPolicy::Permanent, false,
                              std::nullopt, {}, std::nullopt, std::nullopt, false);
    // Kilobytes, like du -s with 1 KiB blocks, so the two outputs can be compared by eye.
    std::printf("%lld\t%s\n", static_cast<long long>(hl::JunkCatalog::size(entry) / 1024), argv[1]);
    return 0;
}
