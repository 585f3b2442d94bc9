// One clean of ticked browser records, as it runs off the main thread: the browsers the user
// agreed to quit are asked to and waited for, every browser still running is skipped whole, and
// each closed browser's services are stopped before its provider deletes and verifies.
#pragma once

#include "BrowserRunning.h"
#include "PrivacyModel.h"
#include "PrivacyTempCopy.h"

#include <QList>
#include <QMap>

#include <chrono>
#include <memory>

namespace hl::PrivacyClean {

using Providers = QList<std::shared_ptr<const BrowserPrivacyProvider>>;

// Chrome, Edge and Brave with the profiles found now, then Safari, for the home folder `home`
// (empty: UserPaths::home()) and the browsers' places `locations` (empty: the table's).
Providers makeProviders(const QString& home = {}, const QList<platform::BrowserLocations::Location>& locations = {},
                        const PrivacyTempCopy::Options& copies = {});

struct Request {
    QList<Browser> quitFirst;       // asked to quit first (the user agreed)
    QList<PrivacyRecord> records;   // the ticked records
    Providers providers;
    BrowserRunning::Environment environment;
    std::chrono::milliseconds quitTimeout{6000};
    std::chrono::milliseconds serviceTimeout{2000};
};

struct Outcome {
    QMap<Browser, QList<PrivacyRecord>> cleaned;  // confirmed gone, per browser
    QList<PrivacyRecord> failed;
    QList<Browser> skipped;                       // still running: nothing of theirs touched

    QList<PrivacyRecord> cleanedRecords() const;
    // The related counts: the items the user sees in the result.
    std::int64_t cleanedCount() const;
    std::int64_t failedCount() const;
};

// Blocks for the quitting and the deletions; never on the main thread.
Outcome run(const Request& request);

}  // namespace hl::PrivacyClean
