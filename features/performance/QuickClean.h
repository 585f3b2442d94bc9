// The tray's one-click clean: the default junk selection deleted outright, entry by entry,
// leaving alone every entry whose application runs. No application is asked to quit.
#pragma once

#include "core/FileSizes.h"
#include "junk/JunkCatalogModel.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace hl::QuickClean {

struct Result {
    std::int64_t freedBytes = 0;
    QStringList cleanedPaths;         // entries that freed something, in catalog order
    int skippedRunningCount = 0;      // entries left because their application runs
    int failedCount = 0;              // entries with files that could not be removed
};

// Over the default entries of the catalog (limited to `roots` when given).
Result clean(const std::optional<QStringList>& roots, bool includeDeepUserCaches,
             const QSet<QString>& runningBundleIDs, const CancelCheck& isCancelled = neverCancelled);
// Over given entries, in their order.
Result cleanEntries(const QList<JunkEntry>& entries, const QSet<QString>& runningBundleIDs,
                    const CancelCheck& isCancelled = neverCancelled);

}  // namespace hl::QuickClean
