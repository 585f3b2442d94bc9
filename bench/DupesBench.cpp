// Runs the duplicate finder over one folder (every file of at least 1 byte, the usual folder
// exclusions) and prints the groups as fdupes does: one path per line, a blank line after each
// group, so the two outputs compare as path sets.
#include "features/largefiles/DuplicateFinder.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [threads]\n", argv[0]);
        return 2;
    }
    hl::DuplicateFinder::Options options;
    if (argc > 2)
        options.threads = std::atoi(argv[2]);
    const QString root = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const hl::ScanWalk::Filter filter = hl::ScanWalk::Filter::forRules(hl::ScanRules(), hl::ScanFeature::duplicates);
    std::size_t groups = 0;
    const auto result = hl::DuplicateFinder::scanRoots({root}, filter, 1, [&](const hl::DuplicateGroup& group) {
        ++groups;
        for (const hl::DuplicateFileRef& file : group.files)
            std::printf("%s\n", file.url.toLocal8Bit().constData());
        std::printf("\n");
    }, options);
    std::fprintf(stderr, "%zu groups, %d unreadable folders, %d hard-linked files passed over\n", groups,
                 result.unreadableDirectoryCount, result.skippedHardLinkCount);
    return 0;
}
