// Measures the catalog's locations: the ones that exist, each once, with their file and allocated
// sizes; the largest direct children where a row asks for them; what could not be read counted;
// the local Time Machine snapshots listed by tmutil; groups largest first. Reads only.
#pragma once

#include "SystemDataModel.h"

#include <functional>

namespace hl::SystemDataScanner {

using CancelCheck = std::function<bool()>;

struct Usage {
    std::int64_t logical = 0;
    std::int64_t allocated = 0;
    std::int64_t inaccessible = 0;
};

struct Child {
    QString url;
    Usage usage;
};

struct LargestChildren {
    QList<Child> items;  // largest allocated size first
    Usage kept;          // the sums of the kept children
    std::int64_t inaccessible = 0;  // over every child measured
};

inline constexpr double tmutilTimeout = 5.0;
inline constexpr std::int64_t tmutilOutputLimit = 1'000'000;

// Polls `isCancelled` before each candidate, root, child and walked entry; a cancelled scan
// still answers what it measured. Runs on the caller's thread.
SystemDataScanResult scan(const QList<SystemDataCandidate>& candidates, bool scopeLimited,
                          const CancelCheck& isCancelled = {});

// One location: a regular file by its own sizes, a folder by everything below it (links never
// followed, hidden entries and package contents included); one that cannot be walked at all is
// one unreadable entry.
Usage usage(const QString& location, const CancelCheck& isCancelled = {});
LargestChildren largestChildren(const QStringList& roots, int limit, const CancelCheck& isCancelled = {});

// The lines of tmutil's listing that name a Time Machine snapshot.
std::int64_t countLocalSnapshots(const QString& output);
// The snapshot group for a count, none for 0.
std::optional<SystemDataGroup> localSnapshotGroup(std::int64_t count);
// Runs tmutil; none unless it ran, exited 0 and listed at least one snapshot.
std::optional<SystemDataGroup> localSnapshotGroup(const CancelCheck& isCancelled);

// The existing locations, standardized, without one inside another.
QStringList existingRoots(const QStringList& urls);

// "/usr/bin/tmutil"; tests put a fake in its place. Answers the previous path.
QString setTmutilPath(const QString& path);
QString tmutilPath();

}  // namespace hl::SystemDataScanner
