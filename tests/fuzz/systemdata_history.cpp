// The stored system data history and custom baseline: whatever the settings hold under either
// key is read at every scan and at start. A value that decodes must come back the same after
// encoding, and trends, the growth summary and the next day's record must cope with it.
#include "FuzzSupport.h"

#include "features/systemdata/SystemDataSnapshotStore.h"
#include "platform/UserDefaults.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace hl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static platform::UserDefaults defaults(hl::fuzz::home() + QStringLiteral("/systemdata-fuzz.plist"));
    if (size == 0)
        return 0;
    // The first byte chooses the key, the rest is the stored value.
    const bool baseline = data[0] & 1;
    const QByteArray value(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    if (const auto snapshots = SystemDataJson::decodeSnapshots(value)) {
        if (SystemDataJson::decodeSnapshots(SystemDataJson::encodeSnapshots(*snapshots)) != snapshots)
            std::abort();
    }
    if (const auto custom = SystemDataJson::decodeBaseline(value)) {
        if (SystemDataJson::decodeBaseline(SystemDataJson::encodeBaseline(*custom)) != custom)
            std::abort();
    }

    defaults.remove(QString::fromLatin1(SystemDataSnapshotStore::snapshotsKey));
    defaults.remove(QString::fromLatin1(SystemDataSnapshotStore::customBaselineKey));
    defaults.setValue(QString::fromLatin1(baseline ? SystemDataSnapshotStore::customBaselineKey
                                                   : SystemDataSnapshotStore::snapshotsKey),
                      value);
    const QDateTime now(QDate(2026, 3, 18), QTime(12, 0));
    SystemDataGroup group;
    group.category = SystemDataCategory::developerData;
    group.allocatedSize = 4096;
    const QList<SystemDataGroup> groups{group};
    for (const int days : {7, 30}) {
        for (const bool custom : {false, true}) {
            const QList<SystemDataTrend> trends = SystemDataSnapshotStore::trends(groups, days, custom, now, defaults);
            for (const SystemDataTrend& t : trends)
                if (t.deltaBytes == 0 || t.days != days)
                    std::abort();
            SystemDataSnapshotStore::trendBaselineDay(days, custom, now, defaults);
            SystemDataSnapshotStore::summaryMap(SystemDataSnapshotStore::latestGrowthSummary(days, custom, now, defaults));
        }
    }
    // The next scan's record replaces whatever did not decode, and keeps at most 46 days.
    SystemDataSnapshotStore::record(groups, now, defaults);
    const QList<SystemDataSnapshot> kept = SystemDataSnapshotStore::load(defaults);
    if (kept.isEmpty() || kept.size() > SystemDataSnapshotStore::keptDays + 1)
        std::abort();
    return 0;
}
