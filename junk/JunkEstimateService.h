// The seam through which the overview (and the menu-bar dashboard) get the default-cleanable
// junk total from the junk engine's shared, serialized estimate cache.
#pragma once

#include <QFuture>
#include <QtGlobal>

#include <optional>

namespace hl {

enum class JunkEstimateScope { fullDisk, authorizedShallow };

// Implemented by the junk engine's adapter around its app-wide estimate coordinator
// (freshness 60 s). The estimate it returns is the one the overview shows: the sum of the
// sizes of the default-selected catalog entries -
//  - fullDisk: the whole home folder, deep per-user caches included;
//  - authorizedShallow: only inside the resolved authorized scan folders, no deep caches.
// Unless `force`, a cached total of the scope younger than the freshness comes back at once;
// a running estimate of the same scope is joined; otherwise a new one runs off the main
// thread. The future never reports an error; an estimate, once started, runs to its end
// unless the program quits meanwhile.
class JunkEstimateService {
public:
    virtual ~JunkEstimateService() = default;
    virtual QFuture<qint64> estimateDefaultCleanable(JunkEstimateScope scope, bool force) = 0;
    // Drops every stored figure (the granted folders changed); an estimate already running
    // still finishes and stores its figure.
    virtual void clearCache() {}
    // Drops the stored figure of one scope only (a quick clean changed it); a running estimate
    // of that scope still finishes and stores its figure.
    virtual void dropCache(JunkEstimateScope scope) {}
};

// Implemented by the smart scan's view model: its default-cleanable total while it is recent
// (last scan under 600 s ago, nothing running), so the overview need not measure again.
class ReusableJunkTotalSource {
public:
    virtual ~ReusableJunkTotalSource() = default;
    virtual std::optional<qint64> reusableOverviewJunkBytes() const = 0;
};

}  // namespace hl
