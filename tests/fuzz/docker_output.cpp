// Docker's output: "system df" lines for the build cache, the dangling image sizes, and the
// reclaimed total of a prune.
#include "ToolOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hl::ToolCleanups;
    const QString output = hl::fuzz::toolOutput(data, size);
    parseBuildCacheReclaimable(output);
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts))
        parseDockerSize(line);
    parseReclaimed(output);
    return 0;
}
