// Scans one folder into the disk map's size tree with the options the screen uses (48 children
// a folder, progress every 2,000 items, two parallel levels) and prints the root's allocated
// bytes, its file count and the items examined.
#include "features/diskmap/DiskMapScanner.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [threads]\n", argv[0]);
        return 2;
    }
    hl::diskmap::ScanOptions options;
    options.maxChildrenPerDirectory = 48;
    options.progressInterval = 2000;
    options.parallelDepth = 2;
    if (argc > 2)
        options.threads = std::atoi(argv[2]);
    std::atomic<std::int64_t> processed{0};
    const hl::diskmap::ScanResult result = hl::diskmap::Scanner::scan(
        {argv[1]}, {}, options, [] { return false; }, [&](std::int64_t n) { processed = n; }, {});
    std::printf("%lld\t%lld\t%lld\t%s\n", static_cast<long long>(result.root->bytes),
                static_cast<long long>(result.root->fileCount), static_cast<long long>(processed.load()), argv[1]);
    // The tree goes with the process; freeing it node by node would only time the allocator.
    std::fflush(stdout);
    std::_Exit(0);
}
