// The "scanRules" value of the user defaults: whatever is stored there is read at each scan.
// A record that decodes must come back the same after encoding, and its exclusions must be
// usable by the walk.
#include "FuzzSupport.h"

#include "features/largefiles/ScanRules.h"
#include "features/largefiles/ScanWalk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    hl::fuzz::home();
    const QByteArray json(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<hl::ScanRules> rules = hl::ScanRules::decode(json);
    if (!rules)
        return 0;
    if (hl::ScanRules::decode(rules->encode()) != rules)
        std::abort();
    const hl::ScanWalk::Filter filter = hl::ScanWalk::Filter::forRules(*rules, hl::ScanFeature::duplicates);
    for (const QString& path : rules->excludedPathPrefixes(hl::ScanFeature::duplicates)) {
        const std::string p = path.toStdString();
        filter.excludesFolder(p.substr(p.rfind('/') + 1), p);
        filter.excludesFolder("x", p + "/x");
    }
    return 0;
}
