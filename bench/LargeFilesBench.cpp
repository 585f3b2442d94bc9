// Lists the files of at least 50,000,000 bytes below a folder with the large-file finder, one
// path a line, as the large-files screen would find them there (hidden items, noise folders
// and packages left out; the folder is walked as a root of its own, not as a home folder).
#include "features/largefiles/LargeFileFinder.h"
#include "features/largefiles/ScanRules.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [threads]\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    hl::LargeFileFinder::Request request;
    request.roots = {QString::fromLocal8Bit(argv[1])};
    request.noiseDirNames = hl::ScanRules::builtinLargeNoiseDirs();
    if (argc > 2)
        request.threads = std::atoi(argv[2]);
    request.deliver = [](QList<hl::LargeFile> batch) {
        for (const hl::LargeFile& file : batch)
            std::printf("%s\n", file.path.toUtf8().constData());
    };
    const std::int64_t unreadable = hl::LargeFileFinder::scan(request);
    if (unreadable)
        std::fprintf(stderr, "%lld unreadable folders\n", static_cast<long long>(unreadable));
    return 0;
}
