// The junk catalog: building the fifteen groups of cleanable locations from the user's
// folders and the junk rule pack, and measuring and cleaning entries by their policy.
#pragma once

#include "JunkCatalogModel.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace hl {

struct TrashFailureCollector;

namespace JunkCatalog {

// The authorization test of one build: every path passes without roots, otherwise a path at
// or below one of the roots.
using AuthorizationTest = std::function<bool(const QString& path)>;
AuthorizationTest authorizationTest(const std::optional<QStringList>& limitedTo);

struct BuildOptions {
    // Where the build looks besides the home folder; tests point these into a fixture.
    QString applicationsFolder = QStringLiteral("/Applications");
};

// Lists and reads attributes only: measures nothing and changes nothing on disk.
QList<JunkItem> build(const JunkRules& rules, bool includeDeepUserCaches, const std::optional<QStringList>& limitedTo,
                      const QDateTime& now, const QString& home, bool includeToolCleanups,
                      const BuildOptions& options = {});
// The catalog inside a set of authorized roots, with the current pack and the real home.
QList<JunkItem> build(const QStringList& limitedTo, bool includeDeepUserCaches);

QStringList childURLs(const QString& folder);
// A folder and not a symbolic link.
bool isRealDirectory(const QString& path);
// Files and folders; follows a final symbolic link like the file manager's exists test.
bool exists(const QString& path);
QList<JunkEntry> deduplicated(const QList<JunkEntry>& entries);
QStringList deduplicatedURLs(const QStringList& urls);
QStringList chromeProfiles(const QString& chromeFolder, const AuthorizationTest& isAuthorized);
QList<JunkEntry> nestedUserCacheEntries(const JunkRules& rules, const QString& home,
                                        const AuthorizationTest& isAuthorized);
// A mail attachment copy whose every file was never edited and is older than the limit.
bool isUneditedAttachmentCopy(const QString& path, double olderThanSeconds, const QDateTime& now);

// Allocated bytes the entry occupies now; a walk polls `isCancelled` once per item.
std::int64_t size(const JunkEntry& entry, const CancelCheck& isCancelled = neverCancelled);
// Cleans by the entry's policy; deletes outright only for a permanent entry when the caller
// asks for it, else moves to the Trash. Never follows a symbolic link. Answers bytes freed.
// `isCancelled` is asked before each item and inside each removal for good; once it answers
// true the clean stops there and answers what went until then, counted as it went: nothing is
// walked again after a stop, however large the entry. A clean that runs to its end answers the
// drop of the entry's measure.
std::int64_t clean(const JunkEntry& entry, bool permanent, TrashFailureCollector& failures,
                   const CancelCheck& isCancelled = neverCancelled);

struct MatchedFile {
    QString url;
    std::int64_t size = 0;
};
QList<MatchedFile> matchingFiles(const QString& folder, const QSet<QString>& extensions,
                                 const CancelCheck& isCancelled = neverCancelled);
// Gives owner write permission to every real sub-folder (not the folder itself); a stop of
// `isCancelled` leaves the rest as it is.
void restoreOwnerWrite(const QString& folder, const CancelCheck& isCancelled = neverCancelled);

}  // namespace JunkCatalog

namespace JunkEstimator {
// The catalog flattened in group order; with `defaultOnly` only safe, permanent entries.
QList<JunkEntry> entries(const std::optional<QStringList>& limitedTo, bool includeDeepUserCaches, bool defaultOnly);
// The default-only entries of a catalog built from explicit inputs.
QList<JunkEntry> flatten(const QList<JunkItem>& catalog, bool defaultOnly);
// Sum of the measured sizes of the entries.
std::int64_t measure(const QList<JunkEntry>& entries, const CancelCheck& isCancelled = neverCancelled);
}  // namespace JunkEstimator

}  // namespace hl
