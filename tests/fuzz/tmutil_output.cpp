// tmutil's listing of local snapshots as the scanner receives it: capped at the scanner's
// limit and decoded the way the process runner decodes it.
#include "FuzzSupport.h"

#include "core/BoundedProcessRunner.h"
#include "features/systemdata/SystemDataScanner.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    hl::fuzz::home();
    const std::int64_t limit = hl::SystemDataScanner::tmutilOutputLimit;
    const bool truncated = std::int64_t(size) > limit;
    const qsizetype kept = truncated ? qsizetype(limit) : qsizetype(size);
    const QString output =
        hl::BoundedProcessRunner::decodeOutput(QByteArray(reinterpret_cast<const char*>(data), kept), truncated);
    const std::int64_t count = hl::SystemDataScanner::countLocalSnapshots(output);
    if (count < 0 || count > output.count(u'\n') + 1)
        std::abort();
    const auto group = hl::SystemDataScanner::localSnapshotGroup(count);
    if (group.has_value() != (count > 0) || (group && (group->sizeAvailable || group->itemCount != count)))
        std::abort();
    return 0;
}
