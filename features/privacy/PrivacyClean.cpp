// A browser privacy clean from quitting to verified deletion.
#include "PrivacyClean.h"

#include "ChromiumProvider.h"
#include "SafariProvider.h"

#include "core/UserPaths.h"

namespace hl::PrivacyClean {

// Builds one provider per browser and carries out a clean through them. The list made here goes
// into the Request for run(), which first quits the agreed browsers and then takes the providers
// in turn: it picks out that browser's records, checks again that the browser is closed, stops its
// services and has the provider delete. The result lists are collected in Outcome, whose counts
// are summed from them on demand.
Providers makeProviders(const QString& home, const QList<platform::BrowserLocations::Location>& locations,
                        const PrivacyTempCopy::Options& copies)
{
    const QString base = home.isEmpty() ? UserPaths::home() : home;
    const QList<platform::BrowserLocations::Location> rows =
        locations.isEmpty() ? platform::BrowserLocations::table(base) : locations;
    Providers providers;
    for (Browser browser : Browsers::allChromium()) {
        const auto row = platform::BrowserLocations::find(rows, Browsers::rawValue(browser));
        // A browser with no row among the locations still gets a provider, only with no profiles.
        const QStringList profiles = row ? ChromiumProvider::discoverProfileDirs(row->dataFolder, base) : QStringList();
        providers << std::make_shared<ChromiumProvider>(browser, profiles, base, copies);
    }
    const auto safari = platform::BrowserLocations::find(rows, Browsers::rawValue(Browser::safari));
    providers << std::make_shared<SafariProvider>(safari ? safari->dataFolder : QString(), base, copies);
    return providers;
}

QList<PrivacyRecord> Outcome::cleanedRecords() const
{
    // QMap walks its keys in order, so the records come out in the order of the Browser enum,
    // whatever the order of the providers.
    QList<PrivacyRecord> all;
    for (const QList<PrivacyRecord>& records : cleaned)
        all << records;
    return all;
}

std::int64_t Outcome::cleanedCount() const
{
    std::int64_t sum = 0;
    for (const PrivacyRecord& record : cleanedRecords())
        sum += record.relatedCount;
    return sum;
}

std::int64_t Outcome::failedCount() const
{
    std::int64_t sum = 0;
    for (const PrivacyRecord& record : failed)
        sum += record.relatedCount;
    return sum;
}

Outcome run(const Request& request)
{
    Outcome outcome;
    // Browsers that did not quit in time start out in skipped, and the loop below passes over them
    // without another check.
    if (!request.quitFirst.isEmpty())
        outcome.skipped = BrowserRunning::quitAndWait(request.quitFirst, request.quitTimeout, request.environment).stillRunning;
    // An environment without a stop callback counts as never stopped.
    const auto stopped = [&] { return request.environment.stop && request.environment.stop(); };
    for (const auto& provider : request.providers) {
        const Browser browser = provider->browser();
        if (outcome.skipped.contains(browser))
            continue;
        QList<PrivacyRecord> records;
        for (const PrivacyRecord& record : request.records)
            if (record.browser == browser)
                records << record;
        // This comes before the running check: a browser with nothing ticked is neither reported
        // as skipped nor has its services stopped.
        if (records.isEmpty())
            continue;
        // A browser's own files are written only while it is closed, whatever was agreed
        // before: one started again meanwhile, or never asked to quit, keeps its records.
        if (stopped() || !BrowserRunning::running({browser}, request.environment).isEmpty()) {
            // After a stop, each remaining browser with records ends up here, while the results of
            // those already cleaned are kept.
            outcome.skipped << browser;
            continue;
        }
        BrowserRunning::quiescePrivacyServices(browser, request.serviceTimeout, request.environment);
        const PrivacyDeletionResult result = provider->deleteRecords(records);
        // insert() replaces an earlier entry, so this relies on one provider per browser in the
        // request.
        if (!result.deleted.isEmpty())
            outcome.cleaned.insert(browser, result.deleted);
        outcome.failed << result.failed;
    }
    return outcome;
}

}  // namespace hl::PrivacyClean
