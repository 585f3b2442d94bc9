// Flat entry lists of the catalog for the quick consumers: estimates and the quick clean.
#include "JunkCatalog.h"

#include "core/UserPaths.h"

namespace hl::JunkEstimator {

// Turns the grouped catalog into one flat list of entries and adds up their sizes. The list comes
// from a catalog limited to given folders or from one built on the current rules for the home
// folder, and measuring it can stop early with a partial sum.
QList<JunkEntry> flatten(const QList<JunkItem>& catalog, bool defaultOnly)
{
    QList<JunkEntry> entries;
    for (const JunkItem& item : catalog) {
        for (const JunkEntry& entry : item.entries) {
            if (!defaultOnly || entry.isDefaultSelected())
                entries.append(entry);
        }
    }
    return entries;
}

QList<JunkEntry> entries(const std::optional<QStringList>& limitedTo, bool includeDeepUserCaches, bool defaultOnly)
{
    // An empty list is still a limit; only std::nullopt selects the build over the home folder.
    if (limitedTo)
        return flatten(JunkCatalog::build(*limitedTo, includeDeepUserCaches), defaultOnly);
    return flatten(JunkCatalog::build(JunkRulesStore::current().rules, includeDeepUserCaches, std::nullopt,
                                      QDateTime::currentDateTimeUtc(), UserPaths::home(), false),
                   defaultOnly);
}

std::int64_t measure(const QList<JunkEntry>& list, const CancelCheck& isCancelled)
{
    std::int64_t sum = 0;
    for (const JunkEntry& entry : list) {
        // Asked before each entry, so a check that is already true gives 0.
        if (isCancelled && isCancelled())
            break;
        sum += JunkCatalog::size(entry, isCancelled);
    }
    return sum;
}

}  // namespace hl::JunkEstimator
