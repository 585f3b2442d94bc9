// Measures one folder with the tree walker, as the disk scans will: allocated bytes of every
// entry, the folder itself included, a file with several hard links counted once.
#include "core/TreeWalker.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [threads]\n", argv[0]);
        return 2;
    }
    hl::TreeWalk::Options options;
    options.count = hl::TreeWalk::Count::Everything;
    options.hardLinksOnce = true;
    if (argc > 2)
        options.threads = std::atoi(argv[2]);
    const hl::TreeWalk::Totals totals = hl::TreeWalk::measure(argv[1], options);
    if (!totals.rootOpened) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    // Bytes, like du -sB1, so the outputs compare by eye.
    std::printf("%lld\t%s\n", static_cast<long long>(totals.allocatedBytes), argv[1]);
    return 0;
}
