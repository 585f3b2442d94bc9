// The tray's one-click clean.
#include "QuickClean.h"

#include "junk/JunkCatalog.h"
#include "services/TrashFailure.h"

#include <algorithm>

namespace hl {

// Cleans junk entries one by one and adds up the outcome, passing over those that need a running
// application to quit. clean gets the entries from JunkEstimator and hands them on here.
// Cancellation is checked only between entries, and the totals reached so far are still returned.
QuickClean::Result QuickClean::cleanEntries(const QList<JunkEntry>& entries, const QSet<QString>& runningBundleIDs,
                                            const CancelCheck& isCancelled)
{
    Result result;
    for (const JunkEntry& entry : entries) {
        if (isCancelled && isCancelled())
            break;
        const bool blocked = !entry.quitBundleIDs.isEmpty()
            && std::any_of(runningBundleIDs.begin(), runningBundleIDs.end(),
                           [&](const QString& id) { return entry.requiresQuitting(id); });
        if (blocked) {
            ++result.skippedRunningCount;
            continue;
        }
        // Per-file failures are not shown from the tray; only the entries that had one count.
        TrashFailureCollector failures;
        // A fresh collector for each entry, so three failed files in one entry raise failedCount
        // by one.
        const std::int64_t freed = JunkCatalog::clean(entry, true, failures);
        if (failures.failedCount > 0)
            ++result.failedCount;
        // An entry that failed in part can count both as failed and as cleaned.
        if (freed > 0) {
            result.freedBytes += freed;
            result.cleanedPaths.append(entry.url);
        }
    }
    return result;
}

QuickClean::Result QuickClean::clean(const std::optional<QStringList>& roots, bool includeDeepUserCaches,
                                     const QSet<QString>& runningBundleIDs, const CancelCheck& isCancelled)
{
    return cleanEntries(JunkEstimator::entries(roots, includeDeepUserCaches, true), runningBundleIDs, isCancelled);
}

}  // namespace hl
