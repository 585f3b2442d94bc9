// The residual monitor's stored lists as read back from the user defaults, whatever another
// version or a damaged file left there: each decodes whole or not at all, and what decodes
// encodes back to the same records.
#include "FuzzSupport.h"

#include "features/uninstall/ResidualMonitorStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hl::ResidualMonitorStore;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto snapshots = decodeSnapshots(bytes)) {
        if (decodeSnapshots(encodeSnapshots(*snapshots)) != snapshots)
            std::abort();
    }
    if (const auto retained = decodeRetained(bytes)) {
        for (const auto& candidate : *retained) {
            for (const auto& file : candidate.files) {
                // Whatever is stored, a kept file is an absolute path to something.
                if (!file.url.startsWith(u'/'))
                    std::abort();
            }
        }
        if (decodeRetained(encodeRetained(*retained)) != retained)
            std::abort();
    }
    snapshotsFromStored(QVariant(bytes));
    retainedFromStored(QVariant(QString::fromUtf8(bytes)));
    return 0;
}
