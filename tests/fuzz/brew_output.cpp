// Homebrew's "cleanup -n" preview: the paths it would remove.
#include "FuzzSupport.h"
#include "ToolOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QString excluded = hl::fuzz::home() + QStringLiteral("/Library/Caches/");
    hl::ToolCleanups::parseHomebrewDryRun(hl::fuzz::toolOutput(data, size), excluded);
    return 0;
}
